// Deck model transport, tempo and jog on the recording fake: a 60 s track, a
// manual uptime, and the Alt key under the test's control.
#include "DeckTestSupport.h"

#include "Desktop/Modifiers.h"
#include "Tasks/Clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qf;
using namespace qf::test;

namespace {

using Scratch = FakeDeck::Scratch;

// Everything a transport test needs, wired to one deck. Members initialise in declaration order,
// so h has to stay above deck and fake, which are both references drawn from it. The track runs at
// 120 BPM with its first beat at 0.2 s, which puts beats at 0.2, 0.7, 1.2 and so on; the snapping
// rows below depend on that grid.
struct TransportRig {
    ManualUptime uptime{500};
    DeckHarness h;
    DeckViewModel& deck;
    FakeDeck& fake;
    int manualChanges = 0;

    TransportRig() : deck(h.build()), fake(*h.fake) {
        fake.loadTrack(60);
        deck.track = trackRecord(1, 120, std::nullopt, 0.2);
        deck.duration = 60;
        deck.onManualTempoChange = [this] { ++manualChanges; };
        // Has to come last: the set-up above and the deck's own construction may send commands,
        // and the tests compare whole logs and exact counts.
        fake.clearRecords();
    }
    // The Alt query is set through a free function and would outlive the rig, so a held Alt would
    // leak into later tests if it were not reset here.
    ~TransportRig() { desktop::setAltQueryForTesting(nullptr); }
    void holdAlt(bool held) {
        desktop::setAltQueryForTesting([held] { return held; });
    }
};

// A tempo outside the range is published as the nearest bound, and the engine gets 1 + percent /
// 100. For -20 on ±16 that is -16 and 0.84; the switch to ±8 then gives -8 and 0.92. The first row
// shows that widening does not bring back the requested 12: the clamped 8 is what the deck
// remembers.
TEST(DeckTransport, TempoClampsToTheRangeAndARangeChangeKeepsWhatFits) {
    struct Row {
        const char* name;
        TempoRange range;
        double percent;
        double published;
        TempoRange next;
        double afterSwitch;
    };
    const Row rows[] = {
        {"12 on ±8, then ±16", TempoRange::eight, 12, 8, TempoRange::sixteen, 8},
        {"-20 on ±16, then ±8", TempoRange::sixteen, -20, -16, TempoRange::eight, -8},
        {"+∞ on ±50, then ±16", TempoRange::fifty, kInf, 50, TempoRange::sixteen, 16},
        {"-∞ on ±8, then ±50", TempoRange::eight, -kInf, -8, TempoRange::fifty, -8},
    };
    for (const Row& row : rows) {
        TransportRig r;
        r.deck.tempoRange = row.range;
        r.deck.setTempo(row.percent);
        EXPECT_EQ(r.deck.tempoPercent(), row.published) << row.name;
        EXPECT_DOUBLE_EQ(r.fake.tempoRatios.back(), 1 + row.published / 100) << row.name;
        r.deck.tempoRange = row.next;
        EXPECT_EQ(r.deck.tempoPercent(), row.afterSwitch) << row.name;
        EXPECT_DOUBLE_EQ(r.fake.tempoRatios.back(), 1 + row.afterSwitch / 100) << row.name;
        EXPECT_EQ(r.manualChanges, 0) << row.name << ": setTempo is not a user move";
    }
}

// The fader value times the range's bound is the percentage: 0.5 on ±50 is 25 %, a ratio of 1.25.
// The binding reads live, so after the switch to ±8 the clamped 8 % reads as 8 / 8 = 1. Only
// fader.set and resetTempo raise the manual count here; the clamp caused by the range change does
// not.
TEST(DeckTransport, TheFaderIsAShareOfTheRangeAndAUserMove) {
    TransportRig r;
    r.deck.tempoRange = TempoRange::fifty;
    auto fader = r.deck.faderPosition();
    fader.set(0.5);
    EXPECT_EQ(r.deck.tempoPercent(), 25);
    EXPECT_DOUBLE_EQ(r.fake.tempoRatios.back(), 1.25);
    EXPECT_EQ(fader.get(), 0.5);
    EXPECT_EQ(r.manualChanges, 1);

    r.deck.tempoRange = TempoRange::eight; // 25 % no longer fits
    EXPECT_EQ(r.deck.tempoPercent(), 8);
    EXPECT_EQ(fader.get(), 1);

    fader.set(kNaN);
    EXPECT_EQ(r.deck.tempoPercent(), 8);
    EXPECT_EQ(r.manualChanges, 1) << "an ignored value is no move";

    r.deck.resetTempo();
    EXPECT_EQ(r.deck.tempoPercent(), 0);
    EXPECT_DOUBLE_EQ(r.fake.tempoRatios.back(), 1);
    EXPECT_EQ(r.manualChanges, 2);
}

// A binding may outlive the deck it came from. While the deck lives, 4 % on the initial ±8 range
// reads as 0.5; when the inner block ends, the harness and its deck are destroyed, and the binding
// must notice that by itself.
TEST(DeckTransport, TheFaderOfAGoneModelReadsZeroAndWritesNothing) {
    auto fake = std::make_shared<FakeDeck>(0);
    Binding<double> fader;
    {
        DeckHarness h;
        h.build().setTempo(4);
        fader = h.deck->faderPosition();
        EXPECT_EQ(fader.get(), 0.5);
    }
    EXPECT_EQ(fader.get(), 0);
    fader.set(0.5); // must not touch freed memory (ASan)
}

// A nudge moves by 0.1, or by 0.01 with Alt held, then rounds and clamps. The rounding matters
// because the results are compared exactly: 0.05 + 0.1 is slightly more than 0.15 in doubles. From
// 7.95 the step would reach 8.05, which the range cuts to 8.
TEST(DeckTransport, NudgesRoundToHundredthsAndStayInTheRange) {
    struct Row {
        const char* name;
        double from;
        bool up;
        bool alt;
        double to;
    };
    const Row rows[] = {
        {"up from 0.05", 0.05, true, false, 0.15},
        {"up from -0.1 is exactly 0", -0.1, true, false, 0},
        {"down from 0.1 is exactly 0", 0.1, false, false, 0},
        {"Alt up from 0", 0, true, true, 0.01},
        {"Alt down from 0", 0, false, true, -0.01},
        {"up at the bound", 8, true, false, 8},
        {"down at the bound", -8, false, false, -8},
        {"up from 7.95 clamps", 7.95, true, false, 8},
    };
    for (const Row& row : rows) {
        TransportRig r;
        r.holdAlt(row.alt);
        r.deck.setTempo(row.from);
        r.deck.nudgeTempo(row.up);
        EXPECT_EQ(r.deck.tempoPercent(), row.to) << row.name;
        // -0 compares equal to 0, so the check above cannot see it; the sign bit has to be tested
        // separately.
        EXPECT_FALSE(std::signbit(r.deck.tempoPercent()) && row.to == 0) << row.name << ": -0";
        // The one change comes from nudgeTempo, as setTempo counts none. A nudge at the bound
        // counts too, although the tempo stays where it is.
        EXPECT_EQ(r.manualChanges, 1) << row.name;
    }
}

// One button, two effects. While playing, the deck stops and returns from 40 to the stored point
// 10, which stays as it was. While stopped, the point moves to the playhead, 25, and nothing
// starts.
TEST(DeckTransport, CueStopsAtThePointWhilePlayingAndSetsItWhileStopped) {
    TransportRig r;
    r.fake.cue_ = 10;
    r.fake.playhead = 40;
    r.deck.play();
    ASSERT_TRUE(r.deck.isPlaying());
    r.deck.cue();
    EXPECT_FALSE(r.deck.isPlaying());
    EXPECT_EQ(r.fake.playhead, 10);
    EXPECT_EQ(r.deck.cuePoint(), 10);

    r.fake.playhead = 25;
    r.deck.cue();
    EXPECT_EQ(r.deck.cuePoint(), 25);
    EXPECT_FALSE(r.deck.isPlaying());
}

TEST(DeckTransport, PlayAtTheEndRestartsAndPlayWithoutATrackStaysStopped) {
    TransportRig r;
    // The playhead stands exactly at the duration, so play has to go back to 0 first.
    r.fake.playhead = 60;
    r.deck.play();
    EXPECT_TRUE(r.deck.isPlaying());
    EXPECT_EQ(r.fake.playhead, 0);
    r.deck.togglePlay();
    EXPECT_FALSE(r.deck.isPlaying());
    EXPECT_EQ(r.fake.pauses, 1);

    // With no track the play command is still sent, once, yet isPlaying stays false: the model
    // must not assume that a command it sent took effect.
    DeckHarness empty;
    auto& deck = empty.build();
    deck.play();
    EXPECT_FALSE(deck.isPlaying());
    EXPECT_EQ(empty.fake->plays, 1) << "the engine decides";
}

// The aligned time is asked for only when sync is on and the deck is not the master. The hook's
// answer, 12.25, must be sought before play is sent, or the deck would start at 12; comparing the
// whole log pins that order.
TEST(DeckTransport, OnlyAStoppedFollowerStartsAtTheAlignedTime) {
    struct Row {
        const char* name;
        bool sync, master;
        bool seeks;
    };
    const Row rows[] = {
        {"follower", true, false, true},
        {"master", true, true, false},
        {"no sync", false, false, false},
    };
    for (const Row& row : rows) {
        TransportRig r;
        int asked = 0;
        r.deck.alignedStartTime = [&](std::optional<double> at) -> std::optional<double> {
            ++asked;
            EXPECT_FALSE(at.has_value());
            return 12.25;
        };
        r.fake.playhead = 12;
        r.deck.syncEnabled = row.sync;
        r.deck.isSyncMaster = row.master;
        r.deck.play();
        EXPECT_EQ(asked, row.seeks ? 1 : 0) << row.name;
        EXPECT_EQ(r.fake.playhead, row.seeks ? 12.25 : 12) << row.name;
        const std::vector<std::string> sent = row.seeks ? std::vector<std::string>{"seek", "play"}
                                                        : std::vector<std::string>{"play"};
        EXPECT_EQ(r.fake.log, sent) << row.name;
    }
    TransportRig r; // no aligned time: starts where it is
    r.deck.alignedStartTime = [](std::optional<double>) { return std::optional<double>(); };
    r.deck.syncEnabled = true;
    r.deck.play();
    EXPECT_EQ(r.fake.log, std::vector<std::string>{"play"});
}

// The bend is w / 3.4906585 * 0.12, held within ±0.3. A speed of 10 would give about 0.34 and is
// cut to 0.3; infinities end at the same limits. Touching the wheel in this mode sends nothing, so
// the single recorded bend comes from the move.
TEST(DeckTransport, CDJJogBendsWithinItsLimitOnTopOfTheSyncBend) {
    struct Row {
        double w;
        double bend;
    };
    const Row rows[] = {{3.4906585, 0.12}, {10, 0.3}, {-10, -0.3}, {kInf, 0.3}, {-kInf, -0.3}};
    for (const Row& row : rows) {
        TransportRig r;
        r.deck.jogMode = DeckViewModel::JogMode::cdj;
        r.deck.jogTouchBegan();
        EXPECT_FALSE(r.deck.isScratching());
        EXPECT_TRUE(r.fake.scratches.empty());
        r.deck.jogMoved(row.w);
        EXPECT_NEAR(r.deck.jogBend, row.bend, 1e-8) << row.w;
        ASSERT_EQ(r.fake.bends.size(), 1u);
        EXPECT_NEAR(r.fake.bends.back(), row.bend, 1e-8) << row.w;
    }
    TransportRig r;
    r.deck.jogMode = DeckViewModel::JogMode::cdj;
    // The engine gets the sum of both bends: 0.01 from sync plus 0.12 for one jogUnit is 0.13.
    // Ending the touch clears only the jog share and sends the remaining 0.01 again.
    r.deck.writeSyncBend(0.01);
    r.deck.jogMoved(DeckViewModel::jogUnit);
    EXPECT_NEAR(r.fake.bends.back(), 0.13, 1e-12);
    EXPECT_EQ(r.deck.lastJogEvent, 500);
    r.deck.jogTouchEnded();
    EXPECT_EQ(r.deck.jogBend, 0);
    EXPECT_EQ(r.fake.bends.back(), 0.01);
    EXPECT_TRUE(r.fake.scratches.empty());
}

// No jogMode is set because vinyl is the initial one. The rate is w / 3.4906585 within ±8: twice
// the unit gives 2, while 40 would give about 11.5 and is cut to 8. The four records are the
// touch, at rate 0, and the three finite moves.
TEST(DeckTransport, AVinylTouchScratchesAtTheLimitedRate) {
    TransportRig r;
    r.deck.jogTouchBegan();
    EXPECT_TRUE(r.deck.isScratching());
    r.deck.jogMoved(2 * 3.4906585);
    r.deck.jogMoved(40);
    r.deck.jogMoved(-40);
    r.deck.jogMoved(kNaN); // ignored
    ASSERT_EQ(r.fake.scratches.size(), 4u);
    EXPECT_EQ(r.fake.scratches[0], (Scratch{true, 0}));
    EXPECT_NEAR(r.fake.scratches[1].rate, 2, 1e-7);
    EXPECT_EQ(r.fake.scratches[2], (Scratch{true, 8}));
    EXPECT_EQ(r.fake.scratches[3], (Scratch{true, -8}));
    EXPECT_TRUE(r.fake.bends.empty()) << "a scratch is no bend";
    r.deck.jogTouchEnded();
    EXPECT_FALSE(r.deck.isScratching());
    EXPECT_EQ(r.fake.scratches.back(), (Scratch{false, 0}));
    // Releasing the scratch sends one bend of 0, the sum of a jog and a sync bend that are both
    // zero.
    EXPECT_EQ(r.fake.bends, std::vector<double>{0});
}

TEST(DeckTransport, WithoutATrackTheJogAndStoppedMovesDoNothing) {
    DeckHarness h;
    auto& deck = h.build();
    h.fake->clearRecords();
    deck.jogTouchBegan();
    deck.jogMoved(10);
    deck.moveStoppedPlayhead(5, false);
    deck.scrollStoppedPlayhead(1);
    EXPECT_FALSE(deck.isScratching());
    EXPECT_EQ(deck.jogBend, 0);
    EXPECT_TRUE(h.fake->log.empty());
    EXPECT_EQ(deck.playheadVersion(), 0);
}

// Snapping takes the nearest beat: 1.1 lies between 0.7 and 1.2 and goes to 1.2. It needs both the
// snap argument and quantize. Clamping has to follow it, since 59.99 snaps to the beat at 60.2,
// past the end, and must finish at 60.
TEST(DeckTransport, StoppedPlayheadMovesClampAndSnapOnlyWhenAsked) {
    struct Row {
        const char* name;
        double to;
        bool snap, quantize, playing;
        std::optional<double> seek;
    };
    const Row rows[] = {
        {"before the start", -3, false, true, false, 0.0},
        {"past the end", 75, false, true, false, 60.0},
        {"snapped", 1.1, true, true, false, 1.2},
        {"snap without quantize", 1.1, true, false, false, 1.1},
        {"not snapped", 1.1, false, true, false, 1.1},
        {"snapped past the end", 59.99, true, true, false, 60.0},
        {"playing", 5, false, true, true, std::nullopt},
        {"NaN", kNaN, false, true, false, std::nullopt},
    };
    for (const Row& row : rows) {
        TransportRig r;
        r.deck.quantize = row.quantize;
        r.deck.isPlaying = row.playing;
        // A value other than -1, so that the reset done by an accepted move can be seen.
        r.deck.lastStillTime = 3;
        r.deck.moveStoppedPlayhead(row.to, row.snap);
        if (!row.seek) {
            EXPECT_TRUE(r.fake.seeks.empty()) << row.name;
            EXPECT_EQ(r.deck.playheadVersion(), 0) << row.name;
            continue;
        }
        ASSERT_EQ(r.fake.seeks.size(), 1u) << row.name;
        EXPECT_NEAR(r.fake.seeks[0], *row.seek, 1e-12) << row.name;
        EXPECT_EQ(r.deck.playheadVersion(), 1) << row.name;
        EXPECT_EQ(r.deck.lastStillTime, -1) << row.name;
        ASSERT_TRUE(r.deck.stillTarget) << row.name;
        EXPECT_EQ(r.deck.stillTarget->at, 500) << row.name;
    }
}

// A step adds to the previous target while that is recent, otherwise to the playhead. The second
// step comes 0.1 s later and gives 10.5 + 0.5 = 11, although the playhead still reads 10; without
// this, quick steps would be lost. After a further 0.26 s the target has expired, so the third
// starts at 20 and gives 19.7.
TEST(DeckTransport, ScrollStepsAddUpOnTheLastTargetForAQuarterSecond) {
    TransportRig r;
    r.fake.playhead = 10;
    r.deck.scrollStoppedPlayhead(0.5);
    r.fake.playhead = 10; // the render has not taken the seek yet
    r.uptime.advance(0.1);
    r.deck.scrollStoppedPlayhead(0.5);
    EXPECT_EQ(r.fake.seeks, (std::vector<double>{10.5, 11}));

    r.fake.playhead = 20; // later: scrolling starts from the playhead again
    r.uptime.advance(0.26);
    r.deck.scrollStoppedPlayhead(-0.3);
    EXPECT_DOUBLE_EQ(r.fake.seeks.back(), 19.7);

    r.deck.quantize = true;
    r.uptime.advance(1);
    r.fake.playhead = 1.0;
    r.deck.scrollStoppedPlayhead(0.1); // never snaps
    EXPECT_DOUBLE_EQ(r.fake.seeks.back(), 1.1);
}

// skip starts from the playhead, which the first seek left at 12.5, hence 10. Fractions are
// clamped to 0 to 1 and scaled by the 60 s duration: 0.25 gives 15, 2 gives 60 and -1 gives 0. An
// infinite seek is dropped, not clamped as an infinite tempo is.
TEST(DeckTransport, SeeksGoToTheEngineAndNonFiniteOnesAreIgnored) {
    TransportRig r;
    r.fake.playhead = 30;
    r.deck.seek(12.5);
    r.deck.skip(-2.5);
    r.deck.seekFraction(0.25);
    r.deck.seekFraction(2);
    r.deck.seekFraction(-1);
    r.deck.seek(kNaN);
    r.deck.seek(kInf);
    r.deck.skip(kNaN);
    r.deck.seekFraction(kNaN);
    EXPECT_EQ(r.fake.seeks, (std::vector<double>{12.5, 10, 15, 60, 0}));
}

TEST(DeckTransport, KeyLockTogglesAndIsSent) {
    TransportRig r;
    r.deck.toggleKeyLock();
    r.deck.toggleKeyLock();
    r.deck.toggleKeyLock();
    EXPECT_TRUE(r.deck.keyLock());
    EXPECT_EQ(r.fake.keyLocks, (std::vector<bool>{true, false, true}));
}

// Setting jogBend sends nothing by itself; the first write sends 0.02 + 0.01 = 0.03. The second
// differs by only 0.0000005 and is held back. NaN and the 0 after it together cause one more send,
// the bare jog bend of 0.02.
TEST(DeckTransport, TheSyncBendIsSentOnlyWhenItMoves) {
    TransportRig r;
    r.deck.jogBend = 0.02;
    r.deck.writeSyncBend(0.01);
    r.deck.writeSyncBend(0.0100005);
    r.deck.writeSyncBend(kNaN); // a broken correction is no bend
    r.deck.writeSyncBend(0);
    EXPECT_EQ(r.fake.bends.size(), 2u);
    EXPECT_NEAR(r.fake.bends[0], 0.03, 1e-12);
    EXPECT_EQ(r.fake.bends[1], 0.02);
    EXPECT_EQ(r.deck.syncBend, 0);
}

} // namespace
