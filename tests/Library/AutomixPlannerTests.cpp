/*
 * Pins down the automix planner: how it finds the audible range, picks where the incoming track
 * starts and the outgoing one leaves, settles on a style, and turns progress into mixer positions.
 * The steps are tested on their own with tables, then plan runs them together on inputs that the
 * helpers build and the tests adjust. Start and bar count are tied, since a near end or a short
 * intro halves the bars. Frames need only style and progress. Many expected numbers follow from
 * tempos, anchors and end times in the helpers, so changing a helper means working them out again.
 */
#include "Library/AutomixPlanner.h"
#include "Library/TransitionRating.h"

#include "AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using qf::AutomixFrame;
using qf::AutomixPlan;
using qf::AutomixPlanner;
using qf::AutomixSettings;
using qf::AutomixStyle;
using qf::BeatGrid;
using qf::ClosedRange;
using qf::LibraryTrack;
using qf::SectionKind;
using qf::TempoMap;
using qf::TrackSection;
using qf::TrackStructure;
using MixOut = AutomixPlanner::MixOut;

namespace {

constexpr double quietNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr float quietNaNf = std::numeric_limits<float>::quiet_NaN();

// A bridge 120→128 over 4 + 8 + 4 bars from 0: its outro starts at
// 16 × 0.5 + 240 × ln(128 / 120) seconds.
constexpr double bridgeOutroStart = 23.4892451;

// Sections laid end to end from `startBar` on bars of `bar` seconds.
TrackStructure structure(double bar, std::int64_t startBar, const std::vector<std::pair<SectionKind, std::int64_t>>& runs) {
    TrackStructure s;
    s.barLength = bar;
    // Each run starts where the one before ended: 16, 64 and 16 bars of 2 s from bar 0 start at 0,
    // 32 and 160 s.
    std::int64_t at = startBar;
    for (const auto& [kind, bars] : runs) {
        s.sections.push_back(TrackSection{kind, at, bars, double(at) * bar, double(at + bars) * bar, 0.5});
        at += bars;
    }
    return s;
}

// Sections 0 … 192 s on 2 s bars, the last starting at 160.
TrackStructure threeSections() {
    return structure(2, 0, {{SectionKind::intro, 16}, {SectionKind::drop, 64}, {SectionKind::outro, 16}});
}

// Intro bars, then a verse; the sections start at 0.
TrackStructure withIntro(std::int64_t introBars) {
    return structure(240.0 / 122, 0, {{SectionKind::intro, introBars}, {SectionKind::verse, 16}});
}

LibraryTrack gridTrack(double bpm, double anchor) {
    LibraryTrack t{.id = 1, .path = "/m/t.mp3"};
    t.bpm = bpm;
    t.gridAnchor = anchor;
    return t;
}

// Stores the starting tempo as bpm and keeps the 32 middle beats and 16 outro beats fixed, so
// tests vary only the two tempos and the intro.
LibraryTrack bridgeTrack(double from, double to, std::int64_t introBeats) {
    LibraryTrack t{.id = 9, .path = "/m/bridge.wav"};
    t.bpm = from;
    t.gridAnchor = 0;
    t.tempoMap = TempoMap(from, to, introBeats, 32, 16, 4, 0);
    return t;
}

// The common case: an outgoing 120 BPM grid (anchor 0.5) audible 0.4–205.5,
// `now` 10, the default settings, and an incoming grid at anchor 0.1
// audible from 0.3 at the given tempo.
AutomixPlanner::PlanInput base(std::optional<double> incomingBPM) {
    AutomixPlanner::PlanInput in;
    in.outgoing = gridTrack(120, 0.5);
    in.outgoingGrid = BeatGrid(120, 0.5, 4);
    in.outgoingAudible = {0.4, 205.5};
    in.incoming = LibraryTrack{.id = 2, .path = "/m/next.mp3"};
    in.incoming.bpm = incomingBPM;
    in.incoming.gridAnchor = 0.1;
    // Anchor 0.1 is more than 0.05 before this start, so the grid's first downbeat is too early
    // and mix-in moves one bar on: at 122 BPM, 0.1 + 240 / 122 = 2.067.
    in.incomingAudibleStart = 0.3;
    in.now = 10;
    return in;
}

// An outgoing 128 BPM grid from 0 audible 0–300 at `now` 60, 16 bars set,
// into a bridge 128→120 with the given intro.
AutomixPlanner::PlanInput intoBridge(std::int64_t introBeats) {
    auto in = base(std::nullopt);
    in.outgoing = gridTrack(128, 0);
    in.outgoingGrid = BeatGrid(128, 0, 4);
    in.outgoingAudible = {0, 300};
    in.now = 60;
    // More than the bridge can take: an intro of 16 beats cuts these 16 bars to 4, and an intro of
    // 0 beats cuts them to 1.
    in.settings.bars = 16;
    in.incoming = bridgeTrack(128, 120, introBeats);
    return in;
}

// An unanalysed outgoing track (no tempo, no grid) audible 0–185 at `now` 30.
AutomixPlanner::PlanInput rawOutgoing(std::int64_t storedBars) {
    auto in = base(122);
    // Replaces the track from base, because resetting the grid alone would leave its bpm and
    // anchor behind.
    in.outgoing = LibraryTrack{.id = 1, .path = "/m/raw.mp3"};
    in.outgoingGrid.reset();
    in.outgoingAudible = {0, 185};
    in.now = 30;
    in.settings.bars = storedBars;
    return in;
}

void expectFrame(const AutomixFrame& f, const AutomixFrame& want, const std::string& label) {
    SCOPED_TRACE(label);
    constexpr double tol = 1e-6;
    EXPECT_NEAR(f.crossfader, want.crossfader, tol);
    EXPECT_NEAR(f.outgoingLow, want.outgoingLow, tol);
    EXPECT_NEAR(f.incomingLow, want.incomingLow, tol);
    EXPECT_NEAR(f.outgoingMid, want.outgoingMid, tol);
    EXPECT_NEAR(f.incomingMid, want.incomingMid, tol);
    EXPECT_NEAR(f.outgoingHigh, want.outgoingHigh, tol);
    EXPECT_NEAR(f.incomingHigh, want.incomingHigh, tol);
    EXPECT_NEAR(f.outgoingFilter, want.outgoingFilter, tol);
    EXPECT_NEAR(f.incomingFilter, want.incomingFilter, tol);
    EXPECT_EQ(f.outgoingEchoOut, want.outgoingEchoOut);
}

// Listed by hand, so a style added later is covered by the loops below only once it stands here.
const AutomixStyle everyStyle[] = {AutomixStyle::automatic, AutomixStyle::fade, AutomixStyle::bassSwap,
                                   AutomixStyle::filter, AutomixStyle::cut, AutomixStyle::echoOut};

} // namespace

// ---- values ----

TEST(AutomixPlan, BeatsCountFourPerBarAndDefaultsAreZero) {
    AutomixPlan p;
    p.bars = 3;
    EXPECT_EQ(p.beats(), 12.0);
    const AutomixFrame f;
    EXPECT_EQ(f, (AutomixFrame{0, 0, 0, 0, 0, 0, 0, 0, 0, false}));
    AutomixFrame g;
    g.incomingHigh = -0.1;
    EXPECT_NE(f, g);
}

// ---- audible range ----

TEST(AutomixPlanner, AudibleRange) {
    // Bins at or above 0.05 are loud. The range runs from the start of the first to the end of the
    // last: bins 2 and 3 at 10 per second give 2 / 10 = 0.2 and (3 + 1) / 10 = 0.4. A rate that
    // isn't positive gives no range.
    struct Case {
        std::vector<float> peaks;
        double binsPerSecond;
        std::optional<ClosedRange<double>> want;
    };
    const Case cases[] = {
        {{0, 0.01f, 0.2f, 0.3f, 0.01f}, 10, ClosedRange<double>{0.2, 0.4}},
        {{0.05f}, 10, ClosedRange<double>{0, 0.1}}, // equal to the threshold counts
        {{0.01f, 0.049f, 0, 0.04f}, 10, std::nullopt},
        {{0.2f}, 0, std::nullopt},
        {{0.2f}, -10, std::nullopt},
        {{0.2f}, quietNaN, std::nullopt},
        {{}, 10, std::nullopt},
        {{quietNaNf, 0.2f, quietNaNf, 0.3f, quietNaNf}, 10, ClosedRange<double>{0.1, 0.4}}, // not a number is quiet
        {{quietNaNf, quietNaNf}, 10, std::nullopt},
        {{0, 0, 0.5f}, 150, ClosedRange<double>{2.0 / 150, 3.0 / 150}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const auto got = AutomixPlanner::audibleRange(cases[i].peaks, cases[i].binsPerSecond, 0.05f);
        ASSERT_EQ(got.has_value(), cases[i].want.has_value());
        if (got) {
            EXPECT_NEAR(got->lower, cases[i].want->lower, 1e-12);
            EXPECT_NEAR(got->upper, cases[i].want->upper, 1e-12);
        }
    }
}

// ---- mix-in ----

TEST(AutomixPlanner, MixIn) {
    // A tempo map comes first and gives its offset, whatever grid or audible start is passed.
    // Otherwise the grid gives its first downbeat from 0.05 before the audible start: 0.52 − 0.05
    // = 0.47 still takes 0.5, while 0.56 − 0.05 = 0.51 has to wait for 2.5. With neither, the
    // audible start counts. Without a map, a negative result becomes 0.
    struct Case {
        std::optional<BeatGrid> grid;
        std::optional<TempoMap> map;
        double audibleStart;
        double want;
    };
    const BeatGrid g(120, 0.5, 4);
    const Case cases[] = {
        {g, std::nullopt, 0.52, 0.5}, // within 0.05 after the downbeat
        {g, std::nullopt, 0.56, 2.5},
        {g, std::nullopt, 0, 0.5},
        {g, std::nullopt, -1, 0.5},
        {std::nullopt, std::nullopt, -0.3, 0},
        {std::nullopt, std::nullopt, 2.0, 2.0},
        {BeatGrid(120, 0, 4), TempoMap(120, 128, 16, 32, 16, 4, 0), 3.0, 0},
        {std::nullopt, TempoMap(120, 128, 16, 32, 16, 4, 1.25), 3.0, 1.25},
        // A decoded grid with a negative tempo finds a downbeat before the start.
        {BeatGrid::unnormalized(-120, 3, 4), std::nullopt, 0, 0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(AutomixPlanner::mixIn(cases[i].grid, cases[i].map, cases[i].audibleStart), cases[i].want);
    }
}

// ---- mix-out ----

TEST(AutomixPlanner, MixOutByGrid) {
    // 2 s bars, first downbeat 0.5.
    const BeatGrid g(120, 0.5, 4);
    const auto mixOut = [&](double end, std::int64_t bars, double now) {
        return AutomixPlanner::mixOut(g, std::nullopt, 0.4, end, bars, now, std::nullopt);
    };
    // 16 bars fit; n = floor((205.5 − 32 − 0.5) / 2) = 86, down to the phrase 84.
    EXPECT_EQ(mixOut(205.5, 16, 10), (MixOut{168.5, 16}));
    // n = floor((205.5 − 2 − 0.5) / 2) = 101, down to 100.
    EXPECT_EQ(mixOut(205.5, 1, 10), (MixOut{200.5, 1}));
    // Counts below 1 are taken as 1 bar.
    EXPECT_EQ(mixOut(205.5, 0, 10), (MixOut{200.5, 1}));
    EXPECT_EQ(mixOut(205.5, -3, 10), (MixOut{200.5, 1}));

    // `now` 100: the end sets the bars. At 134, 118, 110, 106 the end less
    // the bars equals now + one bar, so the count stays; a start before now
    // moves to the downbeat at or after 100.05.
    struct Case {
        double end;
        std::int64_t bars;
        double start;
    };
    // Bars are halved while the end less the bars falls short of now plus one bar, here 102. End
    // 133.9 with 16 bars leaves 101.9, so 8 are tried and fit; floor((133.9 − 16 − 0.5) / 2) = 58
    // goes down to phrase bar 56, at 0.5 + 112 = 112.5. End 118 with 8 bars gives phrase bar 48 at
    // 96.5, which lies before now, hence 100.5.
    const Case cases[] = {
        {134, 16, 100.5}, {133.9, 8, 112.5}, {118, 8, 100.5}, {117.9, 4, 104.5},
        {110, 4, 100.5},  {109.9, 2, 104.5}, {106, 2, 100.5}, {105.9, 1, 100.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        EXPECT_EQ(mixOut(c.end, 16, 100), (MixOut{c.start, c.bars}));
    }
    // 3 bars halve straight to 1.
    EXPECT_EQ(mixOut(105.9, 3, 100), (MixOut{100.5, 1}));
}

TEST(AutomixPlanner, MixOutWithoutGridAndForBridges) {
    // Without a grid the start is 10 s before the audible end, or now when that is later; the bar
    // count plays no part and passes through.
    const auto noGrid = [](double now, std::int64_t bars) {
        return AutomixPlanner::mixOut(std::nullopt, std::nullopt, 0, 185, bars, now, std::nullopt);
    };
    EXPECT_EQ(noGrid(30, 8), (MixOut{175, 8}));
    EXPECT_EQ(noGrid(180, 8), (MixOut{180, 8}));
    EXPECT_EQ(noGrid(30, 1'000'000), (MixOut{175, 1'000'000})); // no grid halves nothing

    const TempoMap bridge(120, 128, 16, 32, 16, 4, 0);
    // A grid and a structure are handed in too, and the results show that the map overrules both.
    const auto viaMap = [](const TempoMap& m, double after, std::int64_t bars) {
        return AutomixPlanner::mixOut(BeatGrid(128, 0, 4), m, 0, 300, bars, after, threeSections());
    };
    // The outro's first beat; its 4 bars replace the 16 asked for.
    MixOut m = viaMap(bridge, 5, 16);
    EXPECT_NEAR(m.start, bridgeOutroStart, 1e-7);
    EXPECT_EQ(m.bars, 4);
    EXPECT_EQ(viaMap(bridge, 30, 16), (MixOut{30, 4}));
    EXPECT_EQ(viaMap(TempoMap(120, 128, 16, 32, 0, 4, 0), 30, 16).bars, 1);
    EXPECT_EQ(viaMap(TempoMap(120, 128, 16, 32, 2, 4, 0), 30, 16).bars, 1); // integer division

    // Decoded maps: a bar below 1 counts as 1, a negative outro as none.
    TempoMap noBar = bridge;
    // A divisor of 0 is read as 1, so the 16 outro beats make 16 bars.
    noBar.beatsPerBar = 0;
    EXPECT_EQ(viaMap(noBar, 30, 8), (MixOut{30, 16}));
    TempoMap negative = bridge;
    negative.outroBeats = -8;
    EXPECT_EQ(viaMap(negative, 30, 8).bars, 1);
}

TEST(AutomixPlanner, MixOutWithStructure) {
    const BeatGrid g(120, 0, 4); // 2 s bars from 0
    const auto mixOut = [&](const TrackStructure& s, double end, double now, std::int64_t bars) {
        return AutomixPlanner::mixOut(g, std::nullopt, 0, end, bars, now, s);
    };
    struct Case {
        double end, now;
        std::int64_t bars;
        MixOut want;
        const char* why;
    };
    // The last section begins at 160 and is taken if the bars still fit after it and it isn't
    // before now. With end 190, 16 bars of 2 s leave 158; 160 is too late, so the start steps back
    // in units of 4 bars, 8 s, to 152. End 185 at now 170 has to use the grid: 16 and 8 bars leave
    // 153 and 169, both under 172, but 4 leave 177, which gives phrase bar 88 at 176.
    const Case cases[] = {
        {200, 10, 16, {160, 16}, "the candidate stands"},
        {200, 10, 8, {160, 8}, "the candidate stands"},
        {185, 10, 16, {152, 16}, "limit 153: back to the 4-bar phrase grid"},
        {190, 10, 16, {152, 16}, "limit 158: back to the phrase grid"},
        {191.995, 10, 16, {160, 16}, "within the 0.01 tolerance"},
        {191.985, 10, 16, {152, 16}, "just past it"},
        {200, 160.005, 16, {160, 16}, "not earlier than after - 0.01"},
        {200, 160.02, 16, {168, 16}, "falls through to the grid"},
        {185, 170, 16, {176, 4}, "falls through to the grid"},
        {200, 10, 1, {192, 1}, "the structure needs 2 bars or more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SCOPED_TRACE(c.end);
        EXPECT_EQ(mixOut(threeSections(), c.end, c.now, c.bars), c.want);
    }
    // A last section at the structure's start is no candidate.
    const TrackStructure one = structure(2, 0, {{SectionKind::drop, 96}});
    EXPECT_EQ(mixOut(one, 200, 10, 16), (MixOut{168, 16}));
}

// ---- style resolution ----

TEST(AutomixPlanner, ResolvedStyle) {
    using S = AutomixStyle;
    // Automatic picks by the size of the tempo change in percent: up to 2 a bass swap, up to the
    // limit a filter blend, beyond that a cut. A chosen blend also becomes a cut when the change
    // is over the limit. An unknown change makes automatic fade, and a bridge lifts the limit from
    // chosen blends.
    struct Case {
        S chosen;
        std::optional<double> change;
        bool bridge, sync;
        double max;
        S want;
    };
    // Named and typed, since the brace list in the loop below needs elements of one type and a
    // bare nullopt would not fit.
    const std::optional<double> unknown;
    std::vector<Case> cases = {
        {S::automatic, 1.5, false, true, 8, S::bassSwap},
        {S::automatic, 2, false, true, 8, S::bassSwap}, // 2 inclusive
        {S::automatic, -2, false, true, 8, S::bassSwap},
        {S::automatic, 5, false, true, 8, S::filter},
        {S::automatic, 8, false, true, 8, S::filter}, // 8 inclusive
        {S::automatic, -8, false, true, 8, S::filter},
        {S::automatic, 12, false, true, 8, S::cut},
        {S::echoOut, 12, false, true, 8, S::echoOut},
        {S::fade, 12, false, true, 8, S::cut},
        {S::bassSwap, 12, false, true, 8, S::cut},
        {S::filter, 3, false, true, 8, S::filter},
        {S::bassSwap, 5, false, true, 8, S::bassSwap},
        {S::automatic, 1.5, false, false, 8, S::cut},
        {S::automatic, 5, false, true, -1, S::cut},
        {S::automatic, 0, false, true, -1, S::cut},     // a negative limit never syncs
        {S::automatic, 0, false, true, -1e-10, S::cut}, // not even within the slack
        {S::automatic, 0, false, true, quietNaN, S::cut},
        {S::automatic, unknown, false, true, 8, S::fade},
        {S::cut, unknown, false, true, 8, S::cut},
        {S::echoOut, unknown, false, false, 8, S::echoOut},
        {S::fade, 12, true, false, 8, S::fade},
        {S::bassSwap, 12, true, false, 8, S::bassSwap},
        {S::filter, 12, true, false, 8, S::filter},
    };
    // Next to a bridge the cuts and auto fade whatever else holds.
    for (S chosen : {S::automatic, S::cut, S::echoOut})
        for (std::optional<double> change : {unknown, std::optional<double>(0), std::optional<double>(12)})
            for (bool sync : {false, true})
                for (double max : {8.0, -1.0}) cases.push_back({chosen, change, true, sync, max, S::fade});
    // The loops add 3 × 3 × 2 × 2 = 36 rows, many of the same style, so the trace carries the
    // index as well.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.chosen.rawValue()) + " #" + std::to_string(i));
        EXPECT_EQ(AutomixPlanner::resolvedStyle(c.chosen, c.change, c.bridge, c.sync, c.max), c.want);
    }
}

TEST(AutomixPlanner, PlanLimitsTakeTheRatingTolerance) {
    // 102 → 100 works out at 2.0000000000000018 %, 108 → 100 at 8.000000000000007 %.
    EXPECT_GT(qf::TransitionRating::tempoChange(102, 100), 2.0);
    EXPECT_GT(qf::TransitionRating::tempoChange(108, 100), 8.0);

    // Rounding puts both changes a hair over 2 and 8. A plain comparison would turn the first into
    // a filter and the second into a cut without sync, so plan has to allow a small slack.
    auto in = base(100);
    in.outgoing = gridTrack(102, 0.5);
    in.outgoingGrid = BeatGrid(102, 0.5, 4);
    AutomixPlan p = AutomixPlanner::plan(in);
    EXPECT_EQ(p.style, AutomixStyle::bassSwap);
    EXPECT_TRUE(p.sync);

    in.outgoing = gridTrack(108, 0.5);
    in.outgoingGrid = BeatGrid(108, 0.5, 4);
    p = AutomixPlanner::plan(in);
    EXPECT_EQ(p.style, AutomixStyle::filter);
    EXPECT_TRUE(p.sync);
}

// ---- plans ----

TEST(AutomixPlanner, Plan) {
    using S = AutomixStyle;
    struct Case {
        const char* name;
        std::function<AutomixPlanner::PlanInput()> input;
        S style;
        double mixOut, mixIn;
        std::int64_t bars;
        double leadBeats;
        bool sync;
    };
    const double in122 = 0.1 + 240.0 / 122; // 2.0672131
    const double in136 = 0.1 + 240.0 / 136; // 1.8647059
    // In the first row the outgoing bars are 2 s long: floor((205.5 − 16 − 0.5) / 2) = 94 goes
    // down to phrase bar 92, at 0.5 + 184 = 184.5. A cut takes 1 bar and reaches bar 100 at 200.5.
    // Lead beats are 0 for the blends and 4 per bar for the cuts, so Echo Out's 2 bars lead by 8.
    const Case cases[] = {
        {"incoming 122 (-1.64 %)", [] { return base(122); }, S::bassSwap, 184.5, in122, 8, 0, true},
        {"incoming 136 (-11.76 %)", [] { return base(136); }, S::cut, 200.5, in136, 1, 4, false},
        {"the same, Echo Out",
         [] {
             auto in = base(136);
             in.settings.style = S::echoOut;
             return in;
         },
         S::echoOut, 200.5, in136, 2, 8, false},
        {"the same, now 202: Echo Out has 1 bar",
         [] {
             auto in = base(136);
             in.settings.style = S::echoOut;
             // Two bars before 205.5 is 201.5, under the 204 needed, so Echo Out halves to 1 bar
             // and starts on the next downbeat, 202.5.
             in.now = 202;
             return in;
         },
         S::echoOut, 202.5, in136, 1, 4, false},
        {"incoming 122, tempo matching off",
         [] {
             auto in = base(122);
             // The change of −1.64 % would allow a bass swap; with matching off it becomes a cut.
             in.settings.matchTempo = false;
             return in;
         },
         S::cut, 200.5, in122, 1, 4, false},
        {"incoming 128, playing at 126 (-1.56 %)",
         [] {
             auto in = base(128);
             // The tempo being played counts before the track's own: (126 − 128) / 128 = −1.56 %,
             // where 120 would give −6.25 % and a filter.
             in.outgoingEffectiveBPM = 126;
             return in;
         },
         S::bassSwap, 184.5, 1.975, 8, 0, true},
        {"incoming 128 against the track's 120 (-6.25 %)", [] { return base(128); }, S::filter, 184.5, 1.975, 8, 0,
         true},
        {"outgoing 128, incoming 64 (double time, 0 %)",
         [] {
             // Half the tempo counts as no change. The incoming bar lasts 3.75 s, so mix-in is 0.1
             // + 3.75.
             auto in = base(64);
             in.outgoing = gridTrack(128, 0.5);
             in.outgoingGrid = BeatGrid(128, 0.5, 4);
             return in;
         },
         S::bassSwap, 188.0, 3.85, 8, 0, true},
        {"incoming without any tempo",
         [] {
             auto in = base(std::nullopt);
             // The anchor goes as well, so there is no grid and mix-in falls back to the audible
             // start 0.3.
             in.incoming.gridAnchor.reset();
             return in;
         },
         S::fade, 184.5, 0.3, 8, 0, false},
        {"incoming with a tag tempo only",
         [] {
             auto in = base(std::nullopt);
             in.incoming.gridAnchor.reset();
             // A tag tempo gives a known change of −1.64 % but no grid to line up with, so the
             // result is a cut without sync rather than a fade.
             in.incoming.tagBPM = 122;
             return in;
         },
         S::cut, 200.5, 0.3, 1, 4, false},
        {"outgoing bridge 120 to 128, Power Cut chosen",
         [] {
             auto in = base(128);
             in.outgoing = bridgeTrack(120, 128, 16);
             in.outgoingGrid = in.outgoing.tempoMap->outroGrid();
             in.settings.style = S::cut;
             in.now = 5;
             return in;
         },
         S::fade, bridgeOutroStart, 1.975, 4, 0, true},
        {"incoming bridge 128 to 120", [] { return intoBridge(16); }, S::fade, 292.5, 0, 4, 0, true},
        {"incoming bridge with an intro of 0 beats", [] { return intoBridge(0); }, S::fade, 292.5, 0, 1, 0, true},
        {"outgoing without tempo or grid, stored bars 0", [] { return rawOutgoing(0); }, S::fade, 175, in122, 1, 0, false},
        {"the same, stored bars -4", [] { return rawOutgoing(-4); }, S::fade, 175, in122, 1, 0, false},
        {"the same, stored bars 3", [] { return rawOutgoing(3); }, S::fade, 175, in122, 3, 0, false},
        {"stored bars 1,000,000 halved by the grid to 61",
         [] {
             auto in = base(122);
             // Fourteen halvings, with remainders dropped, lead through 122 to 61. 122 bars need
             // 244 s and don't fit; 61 need 122 s, which leaves 83.5, well after now plus a bar at
             // 12.
             in.settings.bars = 1'000'000;
             return in;
         },
         S::bassSwap, 80.5, in122, 61, 0, true},
        {"stored bars 1,000,000 without a grid",
         [] {
             auto in = base(122);
             in.outgoing = LibraryTrack{.id = 1, .path = "/m/raw.mp3"};
             in.outgoingGrid.reset();
             in.settings.bars = 1'000'000;
             return in;
         },
         S::fade, 195.5, in122, 1'000'000, 0, false},
        {"a negative sync limit: no sync even at 0 %",
         [] {
             auto in = base(120);
             in.settings.maxSyncChange = -1;
             return in;
         },
         S::cut, 200.5, 0.1 + 2, 1, 4, false},
        {"a chosen blend beyond the limit still cuts, without sync",
         [] {
             auto in = base(136);
             in.settings.style = S::filter;
             return in;
         },
         S::cut, 200.5, in136, 1, 4, false},
        {"Power Cut within the limit syncs",
         [] {
             auto in = base(122);
             in.settings.style = S::cut;
             return in;
         },
         S::cut, 200.5, in122, 1, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AutomixPlan p = AutomixPlanner::plan(c.input());
        EXPECT_EQ(p.style, c.style);
        EXPECT_NEAR(p.mixOut, c.mixOut, 1e-7);
        EXPECT_NEAR(p.mixIn, c.mixIn, 1e-7);
        EXPECT_EQ(p.bars, c.bars);
        EXPECT_EQ(p.leadBeats, c.leadBeats);
        EXPECT_EQ(p.beats(), double(c.bars) * 4);
        EXPECT_EQ(p.sync, c.sync);
    }
    EXPECT_NEAR(in122, 2.0672131, 1e-7);
    EXPECT_NEAR(in136, 1.8647059, 1e-7);
}

TEST(AutomixPlanner, IntroCapsTheBars) {
    struct Case {
        std::int64_t intro, bars;
        double mixOut;
    };
    // The 16 bars halve until they fit the intro: 12 gives 8, 6 gives 4. An intro of 3 bars leaves
    // them at 16, while one of 4 already counts. Fewer bars allow a later start: for 4 bars, 205.5
    // − 8 − 0.5 = 197 reaches phrase bar 96 at 192.5.
    const Case cases[] = {{32, 16, 168.5}, {12, 8, 184.5}, {8, 8, 184.5}, {6, 4, 192.5}, {4, 4, 192.5}, {3, 16, 168.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intro);
        auto in = base(122);
        in.settings.bars = 16;
        in.incomingStructure = withIntro(c.intro);
        const AutomixPlan p = AutomixPlanner::plan(in);
        EXPECT_EQ(p.style, AutomixStyle::bassSwap);
        EXPECT_EQ(p.bars, c.bars);
        EXPECT_DOUBLE_EQ(p.mixOut, c.mixOut);
    }
    // The cuts keep their own length.
    for (std::int64_t intro : {2, 32}) {
        auto in = base(136);
        in.settings.bars = 16;
        in.incomingStructure = withIntro(intro);
        const AutomixPlan p = AutomixPlanner::plan(in);
        EXPECT_EQ(p.style, AutomixStyle::cut);
        EXPECT_EQ(p.bars, 1);
    }
}

TEST(AutomixPlanner, StructureStartNearTheGridMixInTakesOver) {
    // Grid mix-in 0.25; 8 bars of 128 BPM are 15 s.
    struct Case {
        // The structure's start replaces the grid's 0.25 if the two are under 15 s apart: 15.0 is
        // 14.75 away and wins, 15.25 is exactly 15 away and loses. It may also lie earlier, as 0
        // does.
        double structureStart, want;
    };
    // Exactly 8 bars away is not less than 8 bars.
    const Case cases[] = {{15.0, 15.0}, {15.5, 0.25}, {15.25, 0.25}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.structureStart);
        auto in = base(128);
        in.incoming.gridAnchor = 0.25;
        in.incomingAudibleStart = 0.1;
        const double bar = 240.0 / 128;
        TrackStructure s;
        s.barLength = bar;
        s.sections.push_back({SectionKind::intro, 0, 8, c.structureStart, c.structureStart + 8 * bar, 0.3});
        in.incomingStructure = s;
        EXPECT_DOUBLE_EQ(AutomixPlanner::plan(in).mixIn, c.want);
    }
    // Not for an incoming bridge: its first beat stands.
    auto in = base(std::nullopt);
    in.incoming = bridgeTrack(120, 128, 16);
    // Moved off 0, so the map's first beat and the structure's start at 0 can be told apart.
    in.incoming.tempoMap->offset = 0.5;
    in.incomingStructure = structure(2, 0, {{SectionKind::intro, 8}});
    EXPECT_DOUBLE_EQ(AutomixPlanner::plan(in).mixIn, 0.5);
}

TEST(AutomixPlanner, NonFiniteInputEndsWithoutHanging) {
    const double values[] = {quietNaN, inf, -inf};
    for (double v : values) {
        SCOPED_TRACE(v);
        for (int field = 0; field < 5; ++field) {
            auto in = base(122);
            // Ordered comparisons with NaN are false, so a loop that waits for one to turn true
            // would not end. The large count and the structure below give the halving and the
            // stepping back work to do.
            in.settings.bars = 1'000'000;
            in.outgoingStructure = threeSections();
            switch (field) {
            case 0: in.now = v; break;
            case 1: in.outgoingAudible.upper = v; break;
            case 2: in.outgoingAudible.lower = v; break;
            case 3: in.outgoingEffectiveBPM = v; break;
            case 4: in.incomingAudibleStart = v; break;
            }
            const AutomixPlan p = AutomixPlanner::plan(in);
            EXPECT_GE(p.bars, 1);
            EXPECT_LE(p.bars, 1'000'000);
        }
    }
    // A `now` that never comes leaves one bar.
    auto in = base(122);
    // No count fits before an infinite now, so halving runs down to its floor.
    in.now = inf;
    EXPECT_EQ(AutomixPlanner::plan(in).bars, 1);
}

// ---- automation frames ----

TEST(AutomixPlanner, FrameCurves) {
    using S = AutomixStyle;
    // Crossfader −1 is the outgoing side and 1 the incoming. Fade and filter follow −cos(πp),
    // which is −0.7071068 at 0.25; the bass swap rests at 0 in the middle, with its lows half
    // swapped at 0.53125 and done by 0.5625. Filter positions move by 3p² − 2p³: at 0.25 that is
    // 0.15625, and times 0.75 it makes 0.1171875. A cut keeps the crossfader at −1 until progress
    // 1, when its filter drops back to 0; Echo Out has its echo on from 0.5 and off again at 1.
    struct Case {
        S style;
        double p;
        double cross, outLow, inLow, outMid, inMid, outFilter, inFilter;
        bool echo;
    };
    const Case cases[] = {
        {S::fade, 0, -1, 0, -1, 0, -0.35, 0, 0, false},
        {S::fade, 0.25, -0.7071068, 0, -1, 0, -0.175, 0, 0, false},
        {S::fade, 0.5, 0, -0.5, -0.5, 0, 0, 0, 0, false},
        {S::fade, 0.55, 0.1564345, -1, 0, -0.0098, 0, 0, 0, false},
        {S::fade, 1, 1, -1, 0, -0.35, 0, 0, 0, false},
        {S::bassSwap, 0.125, -0.5, 0, -1, 0, -0.35, 0, 0, false},
        {S::bassSwap, 0.25, 0, 0, -1, 0, -0.2592593, 0, 0, false},
        {S::bassSwap, 0.53125, 0, -0.5, -0.5, -0.0068866, 0, 0, 0, false},
        {S::bassSwap, 0.5625, 0, -1, 0, -0.0259259, 0, 0, 0, false},
        {S::bassSwap, 0.875, 0.5, -1, 0, -0.35, 0, 0, 0, false},
        {S::filter, 0, -1, 0, -1, 0, 0, 0, -0.75, false},
        {S::filter, 0.25, -0.7071068, 0, -1, 0, 0, 0.1171875, -0.6328125, false},
        {S::filter, 0.5, 0, -0.5, -0.5, 0, 0, 0.375, -0.375, false},
        {S::filter, 0.6, 0.3090170, -1, 0, 0, 0, 0.486, -0.264, false},
        {S::filter, 1, 1, -1, 0, 0, 0, 0.75, 0, false},
        {S::cut, 0.5, -1, -0.5, 0, 0, 0, 0.3, 0, false},
        {S::cut, 0.999, -1, -0.999997, 0, 0, 0, 0.5999982, 0, false},
        {S::cut, 1, 1, -1, 0, 0, 0, 0, 0, false},
        {S::cut, 1.7, 1, -1, 0, 0, 0, 0, 0, false},
        {S::cut, -0.2, -1, 0, 0, 0, 0, 0, 0, false},
        {S::echoOut, 0.49, -1, 0, 0, 0, 0, 0, 0, false},
        {S::echoOut, 0.5, -1, 0, 0, 0, 0, 0, 0, true},
        {S::echoOut, 0.99, -1, 0, 0, 0, 0, 0, 0, true},
        {S::echoOut, 1, 1, 0, 0, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        // The table has no columns for the highs: they must equal the mids, so both mid values are
        // passed twice.
        const AutomixFrame want{c.cross, c.outLow, c.inLow, c.outMid, c.inMid, c.outMid, c.inMid,
                                c.outFilter, c.inFilter, c.echo};
        expectFrame(AutomixPlanner::frame(c.style, c.p), want,
                    std::string(c.style.rawValue()) + " at " + std::to_string(c.p));
    }
}

TEST(AutomixPlanner, AutoFramesAreSmoothFadeFrames) {
    for (int i = 0; i <= 1000; ++i) {
        const double p = i / 1000.0;
        ASSERT_EQ(AutomixPlanner::frame(AutomixStyle::automatic, p), AutomixPlanner::frame(AutomixStyle::fade, p)) << p;
    }
}

TEST(AutomixPlanner, NonFiniteProgress) {
    for (AutomixStyle s : everyStyle) {
        SCOPED_TRACE(std::string(s.rawValue()));
        // Not a number would reach the mixer as NaN gains and filter state.
        EXPECT_EQ(AutomixPlanner::frame(s, quietNaN), AutomixPlanner::frame(s, 0));
        EXPECT_EQ(AutomixPlanner::frame(s, inf), AutomixPlanner::frame(s, 1));
        EXPECT_EQ(AutomixPlanner::frame(s, -inf), AutomixPlanner::frame(s, 0));
        // The comparisons above already fail on NaN, which equals nothing, but two equal
        // infinities would pass them; this check rules those out.
        const AutomixFrame f = AutomixPlanner::frame(s, quietNaN);
        for (double v : {f.crossfader, f.outgoingLow, f.incomingLow, f.outgoingMid, f.incomingMid, f.outgoingHigh,
                         f.incomingHigh, f.outgoingFilter, f.incomingFilter})
            EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(AutomixPlanner, FramesNeverAllocate) {
    QF_SKIP_WITHOUT_ALLOC_COUNTER();
    double sink = 0;
    // Counting starts here, so the loops must stay free of anything that allocates, SCOPED_TRACE
    // included.
    qf::test::AllocCounter::Scope scope;
    for (AutomixStyle s : everyStyle) {
        for (int i = 0; i < 10000; ++i) {
            const AutomixFrame f = AutomixPlanner::frame(s, i / 9999.0);
            // Summing the results and checking the sum at the end keeps the calls from being
            // optimised away.
            sink += f.crossfader + f.outgoingLow + f.incomingFilter + (f.outgoingEchoOut ? 1 : 0);
        }
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_TRUE(std::isfinite(sink));
}
