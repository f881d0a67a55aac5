/*
 * Pins the rules for moving from one track to the next: how two keys relate, how hard a tempo
 * change is, how candidates are ranked against the current track, and how a set is ordered and
 * checked for steps that need a bridge. The parts build on each other: a rating carries a key
 * relation, and both the ranker and the planner attach a rating to their results. Most
 * expectations sit in tables whose numbers follow from the tempo ratio and the Camelot wheel. A
 * track with a tempo map is a bridge, which the ranker and the set order leave out but
 * transitions() accepts.
 */
#include "Library/NextTrackRanker.h"
#include "Library/SetPlanner.h"
#include "Library/TransitionRating.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using qf::KeyRelation;
using qf::LibraryTrack;
using qf::MusicalKey;
using qf::NextTrackRanker;
using qf::SetOrder;
using qf::SetPlanner;
using qf::TransitionRating;
using Kind = KeyRelation::Kind;
using Level = TransitionRating::Level;

namespace {

// A null code stands for a track without a key, so tables can list that case next to real codes.
std::optional<MusicalKey> key(const char* camelot) { return camelot ? MusicalKey::parse(camelot) : std::nullopt; }

LibraryTrack track(std::int64_t id, const std::function<void(LibraryTrack&)>& change = {}) {
    // The path is built from the id, so tracks with different ids also differ in path. No tempo,
    // key or energy is set.
    LibraryTrack t{.id = id, .path = "/m/" + std::to_string(id) + ".mp3", .title = "T"};
    if (change) change(t);
    return t;
}

LibraryTrack at(std::int64_t id, double bpm, std::optional<std::int64_t> energy = std::nullopt) {
    return track(id, [&](auto& t) {
        t.bpm = bpm;
        t.energy = energy;
    });
}

// The tempo map is what makes a track a bridge. Its bpm equals the starting tempo, so the end
// tempo can be had from the map alone.
LibraryTrack bridge(std::int64_t id, double from, double to) {
    return track(id, [&](auto& t) {
        t.bpm = from;
        t.tempoMap = qf::TempoMap(from, to, 16, 32, 16, 4, 0);
    });
}

std::vector<std::int64_t> ids(const std::vector<LibraryTrack>& tracks) {
    std::vector<std::int64_t> out;
    for (const auto& t : tracks) out.push_back(t.id);
    return out;
}

std::vector<double> tempos(const std::vector<LibraryTrack>& tracks) {
    std::vector<double> out;
    // Dereferenced without a check, so pass only tracks that have a tempo.
    for (const auto& t : tracks) out.push_back(*t.displayBPM());
    return out;
}

} // namespace

// ---- key relations ----

TEST(KeyRelation, Table) {
    struct Case {
        const char *from, *to;
        KeyRelation relation;
        const char* label;
    };
    // Numbers wrap round a wheel of 12: 12A to 1A is one step up, and 1A to 10A is 3 steps the
    // short way, not 9. A change of letter is compatible only when the number stays the same, so
    // 8A to 9B is a clash of 1 although the numbers are neighbours.
    const Case cases[] = {
        {"8A", "8A", KeyRelation::of(Kind::same), "Same key"},
        {"8A", "8B", KeyRelation::of(Kind::relative), "Relative key"},
        {"8B", "8A", KeyRelation::of(Kind::relative), "Relative key"},
        {"8A", "9A", KeyRelation::of(Kind::up), "+1 (energy up)"},
        {"8A", "7A", KeyRelation::of(Kind::down), "\u22121 (calmer)"},
        {"12A", "1A", KeyRelation::of(Kind::up), "+1 (energy up)"},
        {"1A", "12A", KeyRelation::of(Kind::down), "\u22121 (calmer)"},
        {"8B", "9B", KeyRelation::of(Kind::up), "+1 (energy up)"},
        {"8A", "9B", KeyRelation::clash(1), "Key clash (1 step)"},
        {"8A", "7B", KeyRelation::clash(1), "Key clash (1 step)"},
        {"8A", "10A", KeyRelation::clash(2), "Key clash (2 steps)"},
        {"8A", "11A", KeyRelation::clash(3), "Key clash (3 steps)"},
        {"1A", "7A", KeyRelation::clash(6), "Key clash (6 steps)"},
        {"1A", "10A", KeyRelation::clash(3), "Key clash (3 steps)"},
        {nullptr, "8A", KeyRelation::of(Kind::unknown), "Key unknown"},
        {"8A", nullptr, KeyRelation::of(Kind::unknown), "Key unknown"},
        {nullptr, nullptr, KeyRelation::of(Kind::unknown), "Key unknown"},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.from ? c.from : "-") + "->" + (c.to ? c.to : "-");
        const KeyRelation r(key(c.from), key(c.to));
        EXPECT_EQ(r, c.relation) << what;
        EXPECT_EQ(r.label(), c.label) << what;
        // Worked out from the kind instead of listed in the table, so each row also checks that
        // the clash and unknown kinds are not compatible.
        const bool compatible = r.kind() == Kind::same || r.kind() == Kind::relative || r.kind() == Kind::up ||
                                r.kind() == Kind::down;
        EXPECT_EQ(r.isCompatible(), compatible) << what;
    }
    // The number of steps is part of equality; without that the clash rows above would accept any
    // distance.
    EXPECT_NE(KeyRelation::clash(2), KeyRelation::clash(3));
    EXPECT_FALSE(KeyRelation::clash(1).isCompatible());
}

// ---- ratings ----

TEST(TransitionRating, Table) {
    struct Case {
        // The change is (from / to - 1) * 100, relative to the incoming track: 124 to 126 gives
        // 124 / 126 - 1, about -1.59 percent.
        double from, to, change;
        Level level;
    };
    // Up to 2 percent is easy, up to 6 moderate, beyond that hard, in either direction. Since the
    // target is the divisor, 98 to 100 is exactly -2 and easy, while 100 to 98 is 2.04 and
    // moderate. 128 to 64 counts as no change because of half/double tempo. A zero, negative or
    // NaN tempo gives 0 and easy, so that level alone doesn't prove that both tempos were known.
    const Case cases[] = {
        {124, 126, -1.5873015873015928, Level::easy},
        {120, 127, -5.5118110236220472, Level::moderate},
        {120, 130, -7.6923076923076872, Level::hard},
        {128, 64, 0, Level::easy},
        {140, 100, 40, Level::hard},
        {102, 100, 2, Level::easy},
        {98, 100, -2, Level::easy},
        {106, 100, 6, Level::moderate},
        {94, 100, -6, Level::moderate},
        {100, 98, 2.0408163265306145, Level::moderate},
        {100, 94, 6.3829787234042534, Level::hard},
        {0, 128, 0, Level::easy},
        {128, 0, 0, Level::easy},
        {-5, 128, 0, Level::easy},
        {std::numeric_limits<double>::quiet_NaN(), 128, 0, Level::easy},
    };
    for (const Case& c : cases) {
        // The same key, the most distant clash (6 steps) and a missing key: if keys affected the
        // level, one of these pairs would show it.
        for (const auto& [fromKey, toKey] : {std::pair{key("8A"), key("8A")}, std::pair{key("1A"), key("7B")},
                                             std::pair{std::optional<MusicalKey>(), key("3B")}}) {
            const auto r = TransitionRating::rate(c.from, c.to, fromKey, toKey);
            EXPECT_NEAR(r.tempoChangePercent(), c.change, 1e-9) << c.from << "->" << c.to;
            // The keys never change the level.
            EXPECT_EQ(r.level(), c.level) << c.from << "->" << c.to;
            EXPECT_EQ(r.keyRelation(), KeyRelation(fromKey, toKey));
        }
    }
    EXPECT_LT(Level::easy, Level::moderate);
    EXPECT_LT(Level::moderate, Level::hard);
    // A tiny excess over a limit is forgiven, so rounding in the division can't push an exact 2 or
    // 6 percent into the next level. An excess of 0.00001 already counts.
    EXPECT_EQ(TransitionRating::level(2 + 1e-10), Level::easy);
    EXPECT_EQ(TransitionRating::level(-6 - 1e-10), Level::moderate);
    EXPECT_EQ(TransitionRating::level(2.00001), Level::moderate);
    EXPECT_EQ(TransitionRating::level(6.00001), Level::hard);
}

// ---- next-track ranking ----

namespace {

// The reference for the ranking tests. The expected scores depend on these four values, so
// changing one means working the tables out again.
const LibraryTrack current = track(1, [](auto& t) {
    t.bpm = 128;
    t.key = MusicalKey::parse("8A");
    t.genre = "House";
    t.energy = 6;
});

// By default a perfect match for current, scoring 100: same tempo and key, the same genre in
// another case, and energy one higher. A test changes one thing and reads the loss.
LibraryTrack candidate(std::int64_t id, const std::function<void(LibraryTrack&)>& change = {}) {
    return track(id, [&](auto& t) {
        t.bpm = 128;
        t.key = MusicalKey::parse("8A");
        t.genre = "house";
        t.energy = 7;
        // Runs after the defaults so that it can override or clear them.
        if (change) change(t);
    });
}

double scoreOf(const LibraryTrack& c, double currentBPM = 128) {
    const auto r = NextTrackRanker::rank(current, currentBPM, {c}, 10);
    EXPECT_EQ(r.size(), 1u);
    // An empty result is already a recorded failure; -1 keeps the caller from reading past the end
    // and matches no expected score.
    return r.empty() ? -1 : r[0].score;
}

} // namespace

TEST(NextTrackRanker, ScoresTable) {
    struct Case {
        const char* what;
        LibraryTrack c;
        double score;
    };
    const auto inKey = [](const char* k) { return candidate(2, [k](auto& t) { t.key = key(k); }); };
    const auto withEnergy = [](std::optional<std::int64_t> e) { return candidate(2, [e](auto& t) { t.energy = e; }); };
    // Each row costs points from 100. For keys, up or relative loses 3, down 6, unknown 18, a
    // clash of one or two steps 22.5, a wider clash 30. For energy, the same level or one higher
    // is free, while one lower and two higher both lose 3.9. An unknown genre (6) costs less than
    // a different one (9.6). For tempo, 133 BPM is a 3.76 percent change and loses 16.92, or 4.5
    // per percent; at that rate 115 BPM would lose 50.9, but the loss is 45.
    const Case cases[] = {
        {"8A", inKey("8A"), 100},
        {"9A", inKey("9A"), 97},
        {"8B", inKey("8B"), 97},
        {"7A", inKey("7A"), 94},
        {"10A", inKey("10A"), 77.5},
        {"2A", inKey("2A"), 70},
        {"11A", inKey("11A"), 70},
        {"9B (clash 1)", inKey("9B"), 77.5},
        {"no key", inKey(nullptr), 82},
        {"key from the tag", candidate(2, [](auto& t) { t.key.reset(); t.tagKey = "Em"; }), 97},
        {"energy 5", withEnergy(5), 96.1},
        {"energy 6", withEnergy(6), 100},
        {"energy 8", withEnergy(8), 96.1},
        {"energy 9", withEnergy(9), 90.9},
        {"energy 3", withEnergy(3), 90.9},
        {"energy unknown", withEnergy(std::nullopt), 93.5},
        {"Techno", candidate(2, [](auto& t) { t.genre = "Techno"; }), 90.4},
        {"no genre", candidate(2, [](auto& t) { t.genre = ""; }), 94},
        {"HOUSE", candidate(2, [](auto& t) { t.genre = "HOUSE"; }), 100},
        {"64 BPM", candidate(2, [](auto& t) { t.bpm = 64; }), 100},
        {"tag BPM", candidate(2, [](auto& t) { t.bpm.reset(); t.tagBPM = 128; }), 100},
        {"133 BPM", candidate(2, [](auto& t) { t.bpm = 133; }), 83.082706766917298},
        {"115 BPM", candidate(2, [](auto& t) { t.bpm = 115; }), 55},
    };
    for (const Case& c : cases) EXPECT_NEAR(scoreOf(c.c), c.score, 1e-9) << c.what;

    // The rating puts the current tempo over the candidate's: 128 / 133 - 1 is -3.76 percent, so a
    // faster candidate gives a negative change.
    const auto slow = NextTrackRanker::rank(current, 128, {candidate(2, [](auto& t) { t.bpm = 133; })}, 1);
    ASSERT_EQ(slow.size(), 1u);
    EXPECT_NEAR(slow[0].rating.tempoChangePercent(), -3.7593984962406, 1e-9);
    EXPECT_EQ(slow[0].rating.level(), Level::moderate);
    EXPECT_EQ(slow[0].rating.keyRelation(), KeyRelation::of(Kind::same));
    const auto fast = NextTrackRanker::rank(current, 128, {candidate(2, [](auto& t) { t.bpm = 115; })}, 1);
    EXPECT_NEAR(fast[0].rating.tempoChangePercent(), 11.304347826086953, 1e-9);
    EXPECT_EQ(fast[0].id(), 2);
}

TEST(NextTrackRanker, LeavesOutTheCurrentBridgesAndTracksWithoutTempo) {
    // Each of the first six is a perfect match except for the reason it is left out. Number 4
    // shows that an analysed 0 is not replaced by its tag tempo of 128.
    const std::vector<LibraryTrack> candidates = {
        candidate(1),                                                   // the current track
        candidate(2, [](auto& t) { t.tempoMap = qf::TempoMap(120, 128, 16, 32, 16, 4, 0); }),
        candidate(3, [](auto& t) { t.bpm.reset(); }),
        candidate(4, [](auto& t) { t.bpm = 0; t.tagBPM = 128; }),
        candidate(5, [](auto& t) { t.bpm = -3; }),
        candidate(6, [](auto& t) { t.bpm = std::numeric_limits<double>::quiet_NaN(); }),
        candidate(7),
    };
    const auto r = NextTrackRanker::rank(current, 128, candidates, 100);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].track, candidates.back());
    // No candidates, or none that qualify, gives an empty list and not an error.
    EXPECT_TRUE(NextTrackRanker::rank(current, 128, {}, 100).empty());
    EXPECT_TRUE(NextTrackRanker::rank(current, 128, {candidate(1)}, 100).empty());
}

TEST(NextTrackRanker, BestFirstTiesInInputOrderAndTheLimit) {
    // Scores in input order are 77.5, 97, 100, 97, 70 and 94. Tracks 11 and 13 tie at 97 for
    // different reasons, one step up and relative key, and must keep their input order.
    const std::vector<LibraryTrack> candidates = {
        candidate(10, [](auto& t) { t.key = key("10A"); }), candidate(11, [](auto& t) { t.key = key("9A"); }),
        candidate(12),                                      candidate(13, [](auto& t) { t.key = key("8B"); }),
        candidate(14, [](auto& t) { t.key = key("2A"); }),  candidate(15, [](auto& t) { t.key = key("7A"); }),
    };
    const auto ranked = [&](std::int64_t limit) {
        std::vector<std::int64_t> out;
        for (const auto& s : NextTrackRanker::rank(current, 128, candidates, limit)) out.push_back(s.track.id);
        return out;
    };
    EXPECT_EQ(ranked(100), (std::vector<std::int64_t>{12, 11, 13, 15, 10, 14}));
    // The limit cuts the list after sorting: track 12 is third in the input and still comes first.
    EXPECT_EQ(ranked(3), (std::vector<std::int64_t>{12, 11, 13}));
    EXPECT_EQ(ranked(1), (std::vector<std::int64_t>{12}));
    // Zero and negative limits both mean no results.
    EXPECT_TRUE(ranked(0).empty());
    EXPECT_TRUE(ranked(-1).empty());
}

TEST(NextTrackRanker, NoUsableCurrentTempoOrdersByTheRest) {
    // The tempos 90 and 170 are far from each other and from 128, so any tempo penalty would show
    // in the scores.
    const std::vector<LibraryTrack> candidates = {candidate(2, [](auto& t) { t.bpm = 90; t.key = key("2A"); }),
                                                  candidate(3, [](auto& t) { t.bpm = 170; })};
    for (double bpm : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        const auto r = NextTrackRanker::rank(current, bpm, candidates, 10);
        ASSERT_EQ(r.size(), 2u) << bpm;
        EXPECT_EQ(r[0].track.id, 3) << bpm;
        EXPECT_EQ(r[0].rating.tempoChangePercent(), 0) << bpm;
        // Tempo costs nothing when the current one is unusable: track 3 keeps the full 100 and
        // track 2 loses just the 30 points for its key clash.
        EXPECT_NEAR(r[0].score, 100, 1e-9) << bpm;
        EXPECT_NEAR(r[1].score, 70, 1e-9) << bpm;
    }
}

// ---- set planner ----

TEST(SetPlanner, OrdersAndRawValues) {
    ASSERT_EQ(qf::SetOrders::allCases.size(), 3u);
    EXPECT_EQ(qf::SetOrders::rawValue(SetOrder::bpmAscending), "BPM \u2191");
    EXPECT_EQ(qf::SetOrders::rawValue(SetOrder::bpmDescending), "BPM \u2193");
    EXPECT_EQ(qf::SetOrders::rawValue(SetOrder::gentleWave), "Gentle Wave");
    EXPECT_EQ(qf::SetOrders::fromRawValue("Gentle Wave"), SetOrder::gentleWave);
    // Raw values are matched case-sensitively, so a stored name has to be kept exactly as written.
    EXPECT_FALSE(qf::SetOrders::fromRawValue("gentle wave"));
}

TEST(SetPlanner, GentleWaveClimbsTwoThirdsAndComesBackDown) {
    std::vector<LibraryTrack> tracks;
    std::int64_t id = 1;
    // The input is neither rising nor falling, so each of the three orders has to do real sorting.
    for (double bpm : {120, 124, 128, 122, 126, 130, 121, 125, 129}) tracks.push_back(at(id++, bpm));
    // From the ascending list, every third track (122, 126, 130) is held back and the other six
    // play first, still rising. The three held back then follow in reverse as 130, 126, 122, so
    // the set peaks at 130 and comes down.
    EXPECT_EQ(tempos(SetPlanner::order(tracks, SetOrder::gentleWave)),
              (std::vector<double>{120, 121, 124, 125, 128, 129, 130, 126, 122}));
    EXPECT_EQ(tempos(SetPlanner::order(tracks, SetOrder::bpmAscending)),
              (std::vector<double>{120, 121, 122, 124, 125, 126, 128, 129, 130}));
    EXPECT_EQ(tempos(SetPlanner::order(tracks, SetOrder::bpmDescending)),
              (std::vector<double>{130, 129, 128, 126, 125, 124, 122, 121, 120}));
}

TEST(SetPlanner, EnergyBreaksTiesAndDescendingReversesThem) {
    const auto energies = [](const std::vector<LibraryTrack>& tracks, SetOrder by) { return ids(SetPlanner::order(tracks, by)); };
    const std::vector<LibraryTrack> mixed = {at(1, 124, 7), at(2, 124, 5)};
    EXPECT_EQ(energies(mixed, SetOrder::bpmAscending), (std::vector<std::int64_t>{2, 1}));
    // Descending is the ascending result read backwards, ties included. That is why two tracks
    // equal in both tempo and energy also swap places, as the pair below shows.
    EXPECT_EQ(energies(mixed, SetOrder::bpmDescending), (std::vector<std::int64_t>{1, 2}));
    const std::vector<LibraryTrack> equal = {at(1, 124, 6), at(2, 124, 6)};
    EXPECT_EQ(energies(equal, SetOrder::bpmAscending), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(energies(equal, SetOrder::bpmDescending), (std::vector<std::int64_t>{2, 1}));
    // An unknown energy counts as 0.
    const std::vector<LibraryTrack> unknown = {at(1, 124, 3), at(2, 124)};
    EXPECT_EQ(energies(unknown, SetOrder::bpmAscending), (std::vector<std::int64_t>{2, 1}));
}

TEST(SetPlanner, TagTempoSortsNoTempoLastBridgesDropped) {
    // Tracks 1 and 6 have no tempo at all, unlike track 5, whose analysed 0 counts as a real,
    // lowest tempo despite the tag of 200.
    const std::vector<LibraryTrack> tracks = {
        track(1),                                            // no tempo
        at(2, 125),
        track(3, [](auto& t) { t.tagBPM = 121; }),
        bridge(4, 120, 130),
        track(5, [](auto& t) { t.bpm = 0; t.tagBPM = 200; }), // an analysed 0 is tempo 0
        track(6),
        at(7, 119),
    };
    for (SetOrder by : qf::SetOrders::allCases) {
        const auto order = ids(SetPlanner::order(tracks, by));
        ASSERT_EQ(order.size(), 6u);
        // Tracks without a tempo are appended after the ordering, in input order, so descending
        // does not bring them to the front or swap them.
        EXPECT_EQ(std::vector<std::int64_t>(order.end() - 2, order.end()), (std::vector<std::int64_t>{1, 6}));
        EXPECT_EQ(std::count(order.begin(), order.end(), 4), 0);
    }
    // Sorted by tempos 0, 119, 121 and 125, then the two without one.
    EXPECT_EQ(ids(SetPlanner::order(tracks, SetOrder::bpmAscending)), (std::vector<std::int64_t>{5, 7, 3, 2, 1, 6}));
    EXPECT_TRUE(SetPlanner::order({bridge(1, 120, 130)}, SetOrder::gentleWave).empty());
}

TEST(SetPlanner, TransitionsRateEachStep) {
    EXPECT_TRUE(SetPlanner::transitions({}).empty());
    EXPECT_TRUE(SetPlanner::transitions({at(1, 120)}).empty());

    // 120 to 130 is a change of -7.69 percent, hard, and so needs a bridge; 130 to 128 is 1.56
    // percent and easy.
    const auto steps = SetPlanner::transitions({at(12, 120), at(40, 130), at(7, 128)});
    ASSERT_EQ(steps.size(), 2u);
    // The id joins the two track ids in playing order. The ids 12, 40 and 7 are out of sequence to
    // show that the list order is kept.
    EXPECT_EQ(steps[0].id(), "12-40");
    EXPECT_EQ(steps[1].id(), "40-7");
    ASSERT_TRUE(steps[0].rating);
    EXPECT_EQ(steps[0].rating->level(), Level::hard);
    EXPECT_TRUE(steps[0].needsBridge());
    EXPECT_EQ(steps[1].rating->level(), Level::easy);
    EXPECT_FALSE(steps[1].needsBridge());
    EXPECT_EQ(steps[0].from.id, 12);
    EXPECT_EQ(steps[0].to.id, 40);

    // Keys come from the detected key, else the tag.
    const auto keyed = SetPlanner::transitions({track(1, [](auto& t) { t.bpm = 120; t.key = key("8A"); }),
                                                track(2, [](auto& t) { t.bpm = 120; t.tagKey = "Em"; })});
    // The tag Em is 9A, one step up from the detected 8A.
    EXPECT_EQ(keyed[0].rating->keyRelation(), KeyRelation::of(Kind::up));

    // Without a tempo on either side there is no rating, and no bridge.
    for (const auto& pair : {std::vector{track(1), at(2, 130)}, std::vector{at(1, 90), track(2)}}) {
        const auto s = SetPlanner::transitions(pair);
        EXPECT_FALSE(s[0].rating);
        EXPECT_FALSE(s[0].needsBridge());
    }

    // 106 to 100 is exactly 6 percent, the top of the moderate range. Only a hard step asks for a
    // bridge.
    const auto moderate = SetPlanner::transitions({at(1, 106), at(2, 100)});
    EXPECT_EQ(moderate[0].rating->level(), Level::moderate);
    EXPECT_FALSE(moderate[0].needsBridge());
}

TEST(SetPlanner, StepsIntoAndOutOfABridgeNeverNeedOne) {
    // Going straight from 120 to 130 would be hard. With the bridge, both steps meet at equal
    // tempos, 120 to 120 and 130 to 130.
    const auto via = SetPlanner::transitions({at(1, 120), bridge(2, 120, 130), at(3, 130)});
    ASSERT_EQ(via.size(), 2u);
    for (const auto& s : via) {
        ASSERT_TRUE(s.rating);
        EXPECT_EQ(s.rating->level(), Level::easy);
        EXPECT_FALSE(s.needsBridge());
    }
    // Rated against the bridge's start and end tempos: both hard, still no bridge.
    const auto far = SetPlanner::transitions({at(1, 120), bridge(2, 100, 140), at(3, 130)});
    for (const auto& s : far) {
        EXPECT_EQ(s.rating->level(), Level::hard);
        EXPECT_FALSE(s.needsBridge());
    }
    // Into the bridge the step is 120 / 100 - 1, or 20 percent; out of it, the end tempo of 140 is
    // used, not its bpm of 100.
    EXPECT_NEAR(far[0].rating->tempoChangePercent(), 20, 1e-9);
    EXPECT_NEAR(far[1].rating->tempoChangePercent(), (140.0 / 130 - 1) * 100, 1e-9);
}
