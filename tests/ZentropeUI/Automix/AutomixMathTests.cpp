// The arithmetic of an Automix run, checked against hand-computed figures.
#include "ZentropeUI/Automix/AutomixMath.h"
#include "ZentropeUI/DeckModel/DeckViewModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qf;

namespace {

// Declared inside the unnamed namespace, where it is found before the C library's nan function; at
// global scope the two names could clash.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

LibraryTrack track(std::int64_t id, std::optional<double> bpm) {
    LibraryTrack t;
    t.id = id;
    t.bpm = bpm;
    t.gridAnchor = 0;
    return t;
}

TEST(AutomixMath, secondsToMixDividesByTheOutgoingRateHeldAtOneHundredth) {
    struct Case {
        double untilMix, tempo, expected;
    };
    // The rate is 1 + tempo / 100 but at least 0.01: 10 / 1.08 gives 9.259, and -100 and -150 both
    // give 10 / 0.01 = 1000 instead of a division by zero or a negative time. A mix point already
    // passed gives 0.
    for (const Case c : {Case{10, 0, 10}, Case{10, 8, 9.259259259}, Case{10, -50, 20}, Case{10, -100, 1000},
                         Case{10, -150, 1000}, Case{-3, 0, 0}}) {
        EXPECT_NEAR(AutomixMath::secondsToMix(c.untilMix, c.tempo), c.expected, 1e-6) << c.untilMix << " " << c.tempo;
    }
    EXPECT_EQ(AutomixMath::secondsToMix(nan, 0), 0);
}

TEST(AutomixMath, loudnessMatchTakesTheTrimToTheNearestHundredthWithinNineDecibels) {
    struct Case {
        double outLoudness, outTrim, inLoudness, trim;
    };
    // A trim of 1 stands for 12 dB, so the result is outTrim + (outLoudness - inLoudness) / 12: 3
    // dB gives 0.25, and 2 dB gives 0.1667, rounded to 0.17. It is held at 0.75 either way; a
    // track 15 dB louder would need -1.25.
    for (const Case c : {Case{-10, 0, -13, 0.25}, Case{-10, 0, -12, 0.17}, Case{-10, 0, 5, -0.75},
                         Case{-10, 0.25, -10, 0.25}, Case{-10, 0, -30, 0.75}}) {
        const auto trim = AutomixMath::matchedTrim(c.outLoudness, c.outTrim, c.inLoudness);
        ASSERT_TRUE(trim);
        EXPECT_DOUBLE_EQ(*trim, c.trim) << c.inLoudness;
    }
    // A half hundredth goes away from zero: 0.6 dB is 0.05 trim, 0.06 dB 0.005.
    EXPECT_DOUBLE_EQ(*AutomixMath::matchedTrim(-10, 0, -10.06), 0.01);
    EXPECT_DOUBLE_EQ(*AutomixMath::matchedTrim(-10, 0, -9.94), -0.01);
    // A loudness that is missing or not finite gives no trim at all. By the arithmetic alone an
    // infinite one would clamp to 0.75 and look like a real match.
    EXPECT_FALSE(AutomixMath::matchedTrim(std::nullopt, 0, -12));
    EXPECT_FALSE(AutomixMath::matchedTrim(-10, 0, std::nullopt));
    EXPECT_FALSE(AutomixMath::matchedTrim(-10, 0, nan));
    EXPECT_FALSE(AutomixMath::matchedTrim(-std::numeric_limits<double>::infinity(), 0, -10));
}

TEST(AutomixMath, progressCountsFourBeatBarsFromTheMixPoint) {
    // A 16-bar Smooth Fade: 64 beats; half way after 32.
    EXPECT_DOUBLE_EQ(AutomixMath::progress(100 + 32, 100, 16), 0.5);
    EXPECT_DOUBLE_EQ(AutomixMath::progress(90, 100, 16), 0);
    EXPECT_DOUBLE_EQ(AutomixMath::progress(200, 100, 16), 1);
    EXPECT_DOUBLE_EQ(AutomixMath::progress(nan, 100, 16), 0);
}

TEST(AutomixMath, theIncomingStartPutsItsMixInOnTheLeadBeat) {
    // Out of a 120 BPM track (anchor 0.5) into 136 BPM with a one-bar Power
    // Cut: mix point 200.5 s = beat 400, mix-in 1.8647059, lead 4 beats.
    const double period = 60.0 / 136;
    const double mixIn = 1.8647059;
    // The start is mixIn less (beats left to the mix point + lead) incoming beat periods. At 199.0
    // s the outgoing deck is on beat 397, so 3 + 4 = 7 periods of 0.441 s come off. The result may
    // be negative; raising it to 0 would move the mix-in off its beat.
    EXPECT_NEAR(AutomixMath::incomingStart(mixIn, period, (199.0 - 0.5) * 2, 400, 4), -1.2235294, 1e-6);
    EXPECT_NEAR(AutomixMath::incomingStart(mixIn, period, (200.45 - 0.5) * 2, 400, 4), 0.0558824, 1e-6);
    // A blend meets at the mix point itself.
    EXPECT_DOUBLE_EQ(AutomixMath::incomingStart(10, 0.5, 368, 368, 0), 10);
}

// The arguments are mix point and position in beats, then the same two in seconds. Due means more
// than 0 and at most 4 beats left.
TEST(AutomixMath, thePrerollBeginsWithinFourBeatsOfAMixPointStillAhead) {
    EXPECT_TRUE(AutomixMath::isPrerollDue(369, 365.16, 184.5, 182.58));  // 3.84 beats
    EXPECT_FALSE(AutomixMath::isPrerollDue(104, 99.94, 52.5, 50.47));   // 4.06 beats
    EXPECT_TRUE(AutomixMath::isPrerollDue(104, 100, 52.5, 50.5));       // exactly 4
    EXPECT_FALSE(AutomixMath::isPrerollDue(100, 100, 50, 50));          // reached: the mix begins instead
}

TEST(AutomixMath, mixNowTakesTheNextDownbeatOrTheNextBarOfATempoMap) {
    const BeatGrid grid(120, 0.5, 4);
    // Downbeats fall every 2 s from 0.5, so the one at 50.5 is only 0.03 s ahead; the result is
    // the one after it.
    EXPECT_DOUBLE_EQ(AutomixMath::mixNowPoint(50.47, grid, std::nullopt), 52.5);
    // Without a grid there is no bar to wait for, so the position itself comes back.
    EXPECT_DOUBLE_EQ(AutomixMath::mixNowPoint(50.47, std::nullopt, std::nullopt), 50.47);
    // A bridge 120 → 128 over 4 + 8 + 4 bars from 0 s: at 5.0 s the next bar is beat 12.
    const TempoMap bridge(120, 128, 16, 32, 16, 4, 0);
    EXPECT_DOUBLE_EQ(AutomixMath::mixNowPoint(5.0, bridge.localGrid(5.0), bridge), 6.0);
}

TEST(AutomixMath, theGlideTakesSixtyFourNativeBeatsAndLandsOnZero) {
    // 64 beats at 128 BPM last 30 s, hence 4 / 30 percent per second. The rate carries no sign;
    // glided finds the direction from the tempo.
    EXPECT_NEAR(*AutomixMath::glideRate(4, 128), 4.0 / 30, 1e-12);
    EXPECT_NEAR(*AutomixMath::glideRate(-4, 128), 4.0 / 30, 1e-12);
    EXPECT_FALSE(AutomixMath::glideRate(0.01, 128));
    EXPECT_TRUE(AutomixMath::glideRate(0.011, 128));
    for (std::optional<double> bpm : {std::optional<double>(), std::optional<double>(0), std::optional<double>(-120),
                                      std::optional<double>(nan),
                                      std::optional<double>(std::numeric_limits<double>::infinity())})
        EXPECT_FALSE(AutomixMath::glideRate(4, bpm));

    // 33 ms ticks from +4 %: exactly 0 on the 910th (30.03 s).
    const double step = 0.033 * *AutomixMath::glideRate(4, 128);
    double tempo = 4;
    int ticks = 0;
    // 909 steps of 0.0044 leave 0.0004, and the last step stops at 0 instead of crossing it. The
    // loop waits for exactly 0, so the bound of 2000 ends it should that be missed.
    while (tempo != 0 && ticks < 2000) {
        tempo = AutomixMath::glided(tempo, step);
        ++ticks;
    }
    EXPECT_EQ(ticks, 910);
    EXPECT_EQ(tempo, 0.0);
    EXPECT_DOUBLE_EQ(AutomixMath::glided(-1, 0.25), -0.75);
}

TEST(AutomixMath, framesAreMirroredForAnOutgoingDeckOnSideB) {
    EXPECT_EQ(AutomixMath::side(0), -1);
    EXPECT_EQ(AutomixMath::side(1), 1);
    EXPECT_EQ(AutomixMath::side(2), -1);
    EXPECT_DOUBLE_EQ(AutomixMath::mappedCrossfader(-0.7071068, 0), -0.7071068);
    // For outgoing deck 1 only the sign turns, so the same frame values serve both directions.
    EXPECT_DOUBLE_EQ(AutomixMath::mappedCrossfader(-0.7071068, 1), 0.7071068);
}

TEST(AutomixMath, theEQLawIsTheDeckModels) {
    EXPECT_FLOAT_EQ(DeckViewModel::eqGainDb(-1, false), -26);
    // Cuts scale by 26 dB and boosts by 6: -0.175 * 26 = -4.55 and 0.5 * 6 = 3. With the flag
    // true, the gain is -96 even at a boosted position.
    EXPECT_FLOAT_EQ(DeckViewModel::eqGainDb(-0.175, false), -4.55f);
    EXPECT_FLOAT_EQ(DeckViewModel::eqGainDb(0.5, false), 3);
    EXPECT_FLOAT_EQ(DeckViewModel::eqGainDb(0.5, true), -96);
}

TEST(AutomixMath, aBridgeIsAskedForWhereThePlannerStopsSyncing) {
    const AutomixSettings defaults;
    struct Case {
        double from, to;
        bool bridge;
    };
    // The change is from / to - 1: 135 to 125 is 8.0% and still syncs, 136 to 125 is 8.8% and does
    // not. 70 to 140 is double time and folds to no change.
    for (const Case c : {Case{128, 100, true}, Case{120, 126, false}, Case{70, 140, false}, Case{135, 125, false},
                         Case{136, 125, true}}) {
        EXPECT_EQ(AutomixMath::needsBridge(track(1, c.from), track(2, c.to), defaults), c.bridge)
            << c.from << " → " << c.to;
    }
    AutomixSettings off;
    off.useBridges = false;
    EXPECT_FALSE(AutomixMath::needsBridge(track(1, 128), track(2, 100), off));
    EXPECT_FALSE(AutomixMath::needsBridge(track(1, std::nullopt), track(2, 100), defaults));
    EXPECT_FALSE(AutomixMath::needsBridge(track(1, 128), track(2, std::nullopt), defaults));
    // With a tempo map and no bpm, the track asks for no further bridge on either side of the
    // pair.
    LibraryTrack bridge = track(3, std::nullopt);
    bridge.tempoMap = TempoMap(128, 100, 16, 32, 16, 4, 0);
    EXPECT_FALSE(AutomixMath::needsBridge(bridge, track(2, 100), defaults));
    EXPECT_FALSE(AutomixMath::needsBridge(track(1, 128), bridge, defaults));
    EXPECT_TRUE(AutomixMath::needsBridge(track(1, 100), track(2, 128), defaults));
    AutomixSettings tight;
    tight.maxSyncChange = 2;
    EXPECT_TRUE(AutomixMath::needsBridge(track(1, 128), track(2, 124), tight));
}

TEST(AutomixMath, theBridgeNoticePrintsWholeTempos) {
    EXPECT_EQ(AutomixMath::bridgeKey(12, 40), QStringLiteral("12-40"));
    // Halves go to the even neighbour, 126.5 down and 127.5 up.
    EXPECT_EQ(AutomixMath::wholeBPM(126.5), QStringLiteral("126"));
    EXPECT_EQ(AutomixMath::wholeBPM(127.5), QStringLiteral("128"));
    EXPECT_EQ(AutomixMath::bridgeAddedMessage(128, 100, QStringLiteral("Break"), QStringLiteral("Peak")),
              QStringLiteral("Added a Bridge (128 → 100 BPM, clip “Break”) before “Peak”."));
    // Names may contain text such as %1 or %2. Chained arg calls would replace those as
    // placeholders too, so the message has to take in its values without scanning them again.
    EXPECT_EQ(AutomixMath::bridgeAddedMessage(128, 100, QStringLiteral("50%2 \"x\"\n"), QStringLiteral("%1")),
              QStringLiteral("Added a Bridge (128 → 100 BPM, clip “50%2 \"x\"\n”) before “%1”."));
}

} // namespace
