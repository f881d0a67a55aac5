/*
 * Checks how audible deck time turns into plays in the history: a deck's time counts while it can
 * be heard, and one play comes out once thirty seconds have built up. Mix drives this as the app's
 * tick would, moving uptime and wall time, letting advanceClock turn the uptime into an interval
 * and passing that to countStep with the decks, gains and master. The seconds live in the counter
 * each deck points to, so they last across steps and pauses, and replacing the counter starts a
 * new count.
 */
#include "ZentropeUI/AppModel/PlayHistory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace qf;
using playHistory::Deck;

namespace {

constexpr double kStep = 0.033;
const LibraryDate kT0 = dateFromSecondsSince1970(1772918045.0); // 2026-03-07 21:14:05 UTC

// The crossfader gains with the user's blend curve: full on both sides at
// the centre, side A silent with the crossfader at +1.
constexpr std::pair<double, double> kCentre{1, 1};
constexpr std::pair<double, double> kFullB{0, 1};

// Two decks stepped on 33 ms ticks of uptime and wall time, as the tick does.
struct Mix {
    // The decks hold pointers into this array, so a copied Mix would go on counting in the
    // original's counters.
    OnAirCounter counters[2];
    Deck decks[2] = {{true, false, true, 1, &counters[0]}, {true, false, false, 1, &counters[1]}};
    std::pair<double, double> gains = kCentre;
    double master = 0.85;
    double uptime = 5000;
    // Starts level with `uptime`, so the first step yields 0.033 s and not a jump that would be
    // thrown away.
    double lastHistoryTick = 5000;
    LibraryDate now = kT0;
    std::vector<playHistory::Play> plays;

    void step(double by = kStep) {
        uptime += by;
        now += std::chrono::duration<double>(by);
        // advanceClock also moves lastHistoryTick up to the present, so it has to run exactly once
        // per step.
        double interval = playHistory::advanceClock(lastHistoryTick, uptime);
        for (const auto& p : playHistory::countStep(decks, gains, master, interval, now)) plays.push_back(p);
    }
    void run(double seconds) {
        // Rounds to whole steps: 30.03 s gives 910. The limit needs that many, since 909 steps
        // make only 29.997 s.
        int n = int(std::lround(seconds / kStep));
        for (int i = 0; i < n; ++i) step();
    }
};

} // namespace

// The level is gain times the square of the fader and must be above 0.1: 0.317 gives 0.1005 and
// passes, 0.316 gives 0.0999 and fails. The master is tested apart from it, above 0.05; multiplied
// in, 0.85 would already have silenced the first row. NaN in any of the three counts as silent.
TEST(PlayHistory, AudibleNeedsPlayingAGainAndTheMaster) {
    struct Case {
        bool playing;
        double gain, volume, master;
        bool audible;
    } cases[] = {
        {true, 1, 0.317, 0.85, true},
        {true, 1, 0.316, 0.85, false},
        {true, 1, 0.31622776601683794, 0.85, false}, // the square root of 0.1: strictly above only
        {true, 1, 1, 0.05, false},
        {true, 1, 1, 0.0500001, true},
        {false, 1, 1, 1, false},
        {true, 0, 1, 1, false},
        {true, 1, 0.35, 1, true},                    // 0.1225
        {true, std::sqrt(0.5), 0.35, 1, false},      // a constant-power centre: 0.0866
        {true, std::numeric_limits<double>::quiet_NaN(), 1, 1, false},
        {true, 1, std::numeric_limits<double>::quiet_NaN(), 1, false},
        {true, 1, 1, std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(playHistory::isAudible(c.playing, c.gain, c.volume, c.master), c.audible)
            << c.gain << " " << c.volume << " " << c.master;
}

TEST(PlayHistory, ThirtyAudibleSecondsMakeOnePlayDatedAtItsStart) {
    Mix r;
    r.decks[0].volume = 0.317;
    r.run(30.03);
    ASSERT_EQ(r.plays.size(), 1u);
    EXPECT_EQ(r.plays[0].deck, 0u);
    // The first step's wall time minus the step.
    EXPECT_NEAR(secondsSince1970(r.plays[0].startedAt), secondsSince1970(kT0), 1e-6);
    EXPECT_TRUE(r.counters[0].logged());
    // A further minute adds nothing, because a counter that has logged its play does not log
    // another.
    r.run(60);
    EXPECT_EQ(r.plays.size(), 1u);
}

TEST(PlayHistory, Table) {
    struct Case {
        const char* name;
        double volume;
        double master;
        std::pair<double, double> gains;
        double seconds;
        std::size_t plays;
    } cases[] = {
        {"fader 0.316", 0.316, 0.85, kCentre, 60, 0},
        {"master exactly 0.05", 1, 0.05, kCentre, 60, 0},
        {"crossfader on the other side", 1, 0.85, kFullB, 60, 0},
        {"fader 0.35 on blend", 0.35, 0.85, kCentre, 31, 1},
        {"fader 0.35 on a constant-power centre", 0.35, 0.85, {std::sqrt(0.5), std::sqrt(0.5)}, 60, 0},
    };
    for (const auto& c : cases) {
        Mix r;
        r.decks[0].volume = c.volume;
        r.master = c.master;
        r.gains = c.gains;
        r.run(c.seconds);
        EXPECT_EQ(r.plays.size(), c.plays) << c.name;
    }
}

TEST(PlayHistory, TheOddDeckTakesSideB) {
    Mix r;
    r.gains = kFullB;
    r.decks[1].isPlaying = true;
    r.run(31);
    ASSERT_EQ(r.plays.size(), 1u);
    EXPECT_EQ(r.plays[0].deck, 1u);
    // Deck A is playing as well, but its side has gain 0, so its counter must not move.
    EXPECT_EQ(r.counters[0].seconds(), 0);
}

TEST(PlayHistory, AudibleTimeAddsUpAcrossAPause) {
    Mix r;
    // This makes 906 steps or 29.898 s, just short of a play. The six steps after the pause add
    // 0.198 s and reach 30.096 s. The play keeps the date of the first audible step, not of the
    // resumption.
    r.run(29.9);
    EXPECT_TRUE(r.plays.empty());
    r.decks[0].isPlaying = false;
    r.run(60);
    r.decks[0].isPlaying = true;
    r.run(0.2);
    ASSERT_EQ(r.plays.size(), 1u);
    EXPECT_NEAR(secondsSince1970(r.plays[0].startedAt), secondsSince1970(kT0), 1e-6);
}

TEST(PlayHistory, ALateTickAddsNothingAndTheNextStepCounts) {
    Mix r;
    // An interval of 1.5 s is too long to trust as played time, so it is dropped and does not even
    // set the start. The clock has moved all the same, so the next step counts 0.033 s and not
    // 1.533 s.
    r.step(1.5);
    EXPECT_EQ(r.counters[0].seconds(), 0);
    EXPECT_FALSE(r.counters[0].startedAt());
    r.step();
    EXPECT_NEAR(r.counters[0].seconds(), kStep, 1e-12);
    // Zero, a step backwards and anything just over one second are refused as well.
    for (double bad : {0.0, -0.5, 1.0000001}) {
        Mix s;
        s.step(bad);
        EXPECT_EQ(s.counters[0].seconds(), 0) << bad;
    }
}

TEST(PlayHistory, BridgeTracksAndEmptyDecksAreSkipped) {
    Mix r;
    r.decks[0].isBridge = true;
    r.decks[1] = {false, false, true, 1, &r.counters[1]};
    // Ten times the needed length, so even slow counting would show up.
    r.run(300);
    EXPECT_TRUE(r.plays.empty());
    EXPECT_EQ(r.counters[0].seconds(), 0);
    EXPECT_EQ(r.counters[1].seconds(), 0);
}

TEST(PlayHistory, ALoadAfterThePlayCountsAgain) {
    Mix r;
    r.run(31);
    ASSERT_EQ(r.plays.size(), 1u);
    r.counters[0] = OnAirCounter(); // the deck model's fresh counter on load
    const LibraryDate reloaded = r.now;
    // The 894 steps make about 29.5 s on the fresh counter, so the earlier play's time must not
    // carry over. The next 30 steps take it past thirty.
    r.run(29.5);
    EXPECT_EQ(r.plays.size(), 1u);
    r.run(1);
    ASSERT_EQ(r.plays.size(), 2u);
    EXPECT_NEAR(secondsSince1970(r.plays[1].startedAt), secondsSince1970(reloaded), 1e-6);
}

TEST(PlayHistory, TheClockMovesOnEveryStep) {
    // In developer mode the app model stops after the clock step.
    double last = 100;
    // The clock returns the full 60 s gap; refusing long intervals is left to the counting step.
    // `last` must move even so, or the following interval would include the gap again.
    EXPECT_DOUBLE_EQ(playHistory::advanceClock(last, 160), 60);
    EXPECT_EQ(last, 160);
    EXPECT_NEAR(playHistory::advanceClock(last, 160.033), 0.033, 1e-9);
    EXPECT_EQ(last, 160.033);
}
