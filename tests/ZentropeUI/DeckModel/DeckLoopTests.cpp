// Deck model loops, rolls and beat jumps on a 120 BPM grid (0.5 s beats)
// anchored at 0.1 s, a 60 s track and the playhead at 10.37 s.
#include "DeckTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <climits>
#include <cmath>
#include <limits>

using namespace qf;
using namespace qf::test;

namespace {

using Range = ClosedRange<double>;
using Loop = FakeDeck::Loop;

// Test rig over a fake engine deck. deck and fake are references into h, so h is declared first
// and built before they bind. The beats lie at 0.1 + n * 0.5 s, and the playhead at 10.37 s is
// 20.54 beats past the anchor, so rounding down gives beat 20 (10.1 s) and rounding to the nearest
// gives beat 21 (10.6 s). A test can tell the two kinds of snapping apart by that.
struct LoopRig {
    DeckHarness h;
    DeckViewModel& deck;
    FakeDeck& fake;

    LoopRig() : deck(h.build()), fake(*h.fake) {
        fake.loadTrack(60);
        deck.track = trackRecord(1, 120, std::nullopt, 0.1);
        deck.duration = 60;
        fake.playhead = 10.37;
        // Cleared last, so the logs and counts a test reads hold only the calls that test causes.
        fake.clearRecords();
    }
    // Compares the model's own loop state. The ASSERT leaves only this helper when there is no
    // range; it keeps the next lines from reading an empty optional, but the calling test goes on.
    void expectRange(double lower, double upper, bool active, const char* what = "") {
        ASSERT_TRUE(deck.loopRange().has_value()) << what;
        EXPECT_NEAR(deck.loopRange()->lower, lower, 1e-9) << what;
        EXPECT_NEAR(deck.loopRange()->upper, upper, 1e-9) << what;
        EXPECT_EQ(deck.loopActive(), active) << what;
    }
    // Compares the last loop the engine was given, so it also catches a model that changed its
    // range without sending it. The first check guards back() on an empty list.
    void expectSentLoop(double lower, double upper, bool active) {
        ASSERT_FALSE(fake.loops.empty());
        EXPECT_NEAR(fake.loops.back().range.lower, lower, 1e-9);
        EXPECT_NEAR(fake.loops.back().range.upper, upper, 1e-9);
        EXPECT_EQ(fake.loops.back().active, active);
    }
};

} // namespace

TEST(DeckLoops, AutoLoopsSnapDownToTheGridStep) {
    struct Row {
        const char* name;
        double beats;
        bool quantize;
        double lower, upper;
    };
    // For 4 beats the start goes down to beat 20: 0.1 + 20 * 0.5 = 10.1. For a quarter beat the
    // step is 0.125 s, and 10.27 / 0.125 = 82.16 goes down to 82 steps, so 0.1 + 10.25 = 10.35 and
    // the end is 0.125 s later. With quantize off the playhead itself is the start.
    const Row rows[] = {
        {"4 beats", 4, true, 10.1, 12.1},
        {"a quarter beat", 0.25, true, 10.35, 10.475},
        {"4 beats, quantize off", 4, false, 10.37, 12.37},
    };
    for (const Row& row : rows) {
        LoopRig r;
        r.deck.quantize = row.quantize;
        // 8 differs from each row's count, so the stored value can match at the end only if the
        // toggle wrote it.
        r.h.defaults->setDouble("deck0.loopLength", 8);
        r.deck.toggleAutoLoop(row.beats);
        r.expectRange(row.lower, row.upper, true, row.name);
        r.expectSentLoop(row.lower, row.upper, true);
        EXPECT_EQ(r.fake.count("setLoop"), 1) << row.name;
        EXPECT_EQ(r.h.defaults->doubleValue("deck0.loopLength"), row.beats) << row.name;
    }
}

TEST(DeckLoops, TheSameAutoLoopAgainExitsAndAnotherReplacesIt) {
    LoopRig r;
    r.deck.toggleAutoLoop(4);
    r.deck.toggleAutoLoop(4);
    r.expectRange(10.1, 12.1, false);
    // Exiting sends only the active flag. Switching a loop on goes out with setLoop, which carries
    // its own flag, so the first toggle leaves no entry here.
    EXPECT_EQ(r.fake.loopActives, std::vector<bool>{false});

    r.deck.toggleAutoLoop(4);
    r.deck.toggleAutoLoop(2);
    // The playhead has not moved, so the 2-beat loop gets the same start, and its end is 2 * 0.5 s
    // later.
    r.expectRange(10.1, 11.1, true);
    r.expectSentLoop(10.1, 11.1, true);
    EXPECT_EQ(r.deck.loopLength(), 2);

    r.deck.toggleAutoLoop(3);
    EXPECT_EQ(r.deck.loopLength(), 2) << "3 is not a listed length";
    r.deck.toggleAutoLoop(8);
    EXPECT_EQ(r.deck.loopLength(), 8);
}

TEST(DeckLoops, NonFiniteCountsAndMissingGridsDoNothing) {
    LoopRig r;
    // A stopped deck starts no roll and a deck without a loop has none to move. Playing with an
    // active loop means that the bad count alone is what stops each call.
    r.deck.isPlaying = true;
    r.deck.loopRange = Range{10, 12};
    r.deck.loopActive = true;
    // Attached after the setup, whose own assignments would otherwise be counted.
    QSignalSpy announced(&r.deck, &ObservableObject::willChange);
    for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
        r.deck.toggleAutoLoop(bad);
        r.deck.moveLoop(bad);
        r.deck.beatJump(bad);
        r.deck.beginRoll(bad);
    }
    EXPECT_EQ(announced.count(), 0);
    EXPECT_TRUE(r.fake.log.empty());

    // A count of 1/64 beat or less gives a 1/64-beat loop.
    r.deck.loopActive = false;
    r.deck.toggleAutoLoop(0);
    ASSERT_TRUE(r.deck.loopRange().has_value());
    // At 0.5 s a beat, 1/64 beat is 0.0078125 s.
    EXPECT_NEAR(r.deck.loopRange()->upper - r.deck.loopRange()->lower, 0.5 / 64, 1e-12);

    LoopRig live;
    live.deck.track = trackRecord(1, 120); // a tempo, no grid
    live.fake.clearRecords();
    live.deck.toggleAutoLoop(4);
    live.deck.beatJump(4);
    // Set just before the roll, so that the missing grid, not a stopped deck, is the reason
    // nothing is sent.
    live.deck.isPlaying = true;
    live.deck.beginRoll(1);
    EXPECT_TRUE(live.fake.log.empty());
    // Seconds still work without a grid.
    live.deck.loopIn();
    live.fake.playhead = 12.34;
    live.deck.loopOut();
    // Without beats to snap to, both ends are the raw playhead times.
    live.expectRange(10.37, 12.34, true);
}

TEST(DeckLoops, LoopInAndOutSnapToTheNearestBeat) {
    LoopRig r;
    r.deck.loopIn();
    // Loop in goes to the nearest beat, unlike an auto loop, which goes down: 20.54 beats become
    // 21, at 10.6 s. The loop out at 12.34 s is 24.48 beats in and goes back to beat 24, at 12.1
    // s.
    EXPECT_NEAR(*r.deck.pendingLoopIn(), 10.6, 1e-9);
    r.fake.playhead = 12.34;
    r.deck.loopOut();
    r.expectRange(10.6, 12.1, true);
    EXPECT_EQ(r.deck.pendingLoopIn(), std::nullopt);
    r.expectSentLoop(10.6, 12.1, true);

    // Loop in exits an active loop and keeps its range.
    r.deck.loopIn();
    r.expectRange(10.6, 12.1, false);
}

TEST(DeckLoops, ShortLoopOutsAreRefusedAndTheLoopInStaysPending) {
    LoopRig r;
    // With quantize on, 20.01 and 20.02 would both snap to beat 40 at 20.1 s. Off, the points stay
    // 10 ms apart and it is that short length which gets refused.
    r.deck.quantize = false;
    r.fake.playhead = 20.01;
    r.deck.loopIn();
    r.fake.playhead = 20.02;
    r.deck.loopOut();
    EXPECT_EQ(r.deck.loopRange(), std::nullopt);
    EXPECT_NEAR(*r.deck.pendingLoopIn(), 20.01, 1e-12);
    // The refused press did not use up the loop in, so a later one can still finish the loop from
    // 20.01 s.
    r.fake.playhead = 20.5;
    r.deck.loopOut();
    r.expectRange(20.01, 20.5, true);
}

TEST(DeckLoops, LoopOutWithoutLoopInStartsAtTheOldLoop) {
    LoopRig r;
    r.deck.quantize = false;
    // There is a range but no pending loop in, so loop out keeps the lower end, 8, and moves only
    // the upper one to the playhead. With neither, as in the second rig, there is no start to use
    // and nothing is sent.
    r.deck.loopRange = Range{8, 10};
    r.fake.playhead = 12;
    r.deck.loopOut();
    r.expectRange(8, 12, true);

    LoopRig none;
    none.deck.loopOut();
    EXPECT_TRUE(none.fake.log.empty());
}

TEST(DeckLoops, ReloopReactivatesAndJumpsThenExits) {
    LoopRig r;
    r.deck.loopRange = Range{8, 10};
    r.deck.reloopExit();
    // The order is part of the check: the loop is active in the engine before the playhead, which
    // stands past its end at 10.37 s, jumps back to 8 s.
    EXPECT_EQ(r.fake.log, (std::vector<std::string>{"setLoop", "seek"}));
    r.expectSentLoop(8, 10, true);
    EXPECT_EQ(r.fake.seeks, std::vector<double>{8});
    r.deck.reloopExit();
    r.expectRange(8, 10, false);
    EXPECT_EQ(r.fake.loopActives, std::vector<bool>{false});

    LoopRig none;
    none.deck.reloopExit();
    EXPECT_TRUE(none.fake.log.empty());
}

TEST(DeckLoops, HalvingAndDoublingKeepTheirBounds) {
    struct Row {
        const char* name;
        double length;
        bool halve;
        std::optional<double> result;
    };
    // An empty result means the resize is refused. Halving 8 ms would give 4 ms, and doubling 300
    // s gives 600 s, which is already too long, while 599.8 s still passes. The 60 s track length
    // does not limit doubling.
    const Row rows[] = {
        {"halve 8 ms", 0.008, true, std::nullopt},
        {"double 400 s", 400, false, std::nullopt},
        {"double 300 s", 300, false, std::nullopt},
        {"double 299.9 s", 299.9, false, 599.8},
    };
    for (const Row& row : rows) {
        LoopRig r;
        r.deck.loopRange = Range{0, row.length};
        row.halve ? r.deck.halveLoop() : r.deck.doubleLoop();
        if (row.result) {
            EXPECT_NEAR(r.deck.loopRange()->upper, *row.result, 1e-9) << row.name;
            EXPECT_EQ(r.fake.count("setLoop"), 1) << row.name;
        } else {
            // Compared without a tolerance, since a refused resize must leave the range untouched.
            EXPECT_EQ(r.deck.loopRange()->upper, row.length) << row.name;
            EXPECT_TRUE(r.fake.log.empty()) << row.name;
        }
    }
}

TEST(DeckLoops, ResizingMatchesTheLoopLengthAndKeepsTheActiveFlag) {
    LoopRig r;
    r.deck.toggleAutoLoop(4);
    r.deck.halveLoop();
    // Halving keeps the start: 4 beats (2 s) become 2 beats (1 s), and loopLength follows to 2.
    r.expectRange(10.1, 11.1, true);
    EXPECT_EQ(r.deck.loopLength(), 2);

    r.deck.exitLoop();
    r.fake.clearRecords();
    QSignalSpy announced(&r.deck, &ObservableObject::willChange);
    r.deck.halveLoop();
    r.expectRange(10.1, 10.6, false);
    // An inactive loop is resized in the engine too, with its flag still false, so a later reloop
    // finds the same range on both sides.
    r.expectSentLoop(10.1, 10.6, false);
    EXPECT_GE(announced.count(), 2) << "range and flag announced";

    struct Row {
        double length;
        double loopLength;
    };
    // 0.995 s doubles to 1.99 s or 3.98 beats, close enough to 4 for loopLength to follow. 0.95 s
    // doubles to 3.8 beats, which matches no listed length, so loopLength keeps its 1.
    for (const Row& row : {Row{0.995, 4}, Row{0.95, 1}}) { // 1.99 beats doubled; 1.9 beats doubled
        LoopRig d;
        d.deck.loopLength = 1;
        d.deck.loopRange = Range{10, 10 + row.length};
        d.deck.doubleLoop();
        EXPECT_EQ(d.deck.loopLength(), row.loopLength) << row.length;
    }
}

TEST(DeckLoops, SteppingTheLoopLength) {
    struct Row {
        double from;
        int steps;
        double to;
    };
    // A value off the list first goes to the nearest listed one: 3 counts as 4, and one step up is
    // 8. NaN and negative values start from 4 as well. Steps stop at 1/32 and 128, and INT_MAX and
    // INT_MIN must do so without overflowing the index.
    const Row rows[] = {
        {3, 1, 8},          {4, -20, 1.0 / 32}, {4, 20, 128}, {4, INT_MAX, 128}, {4, INT_MIN, 1.0 / 32},
        {NAN, 1, 8},        {-2, -1, 2},        {0.75, 0, 1}, // nearest on a log scale
    };
    for (const Row& row : rows) {
        LoopRig r;
        r.deck.loopLength = row.from;
        r.deck.stepLoopLength(row.steps);
        EXPECT_EQ(r.deck.loopLength(), row.to) << row.from << " by " << row.steps;
    }

    LoopRig r;
    r.deck.toggleAutoLoop(4);
    r.deck.stepLoopLength(1);
    // The step from 4 to 8 beats resizes the active loop from its own start: 10.1 + 8 * 0.5 =
    // 14.1.
    r.expectRange(10.1, 14.1, true);
    r.expectSentLoop(10.1, 14.1, true);

    LoopRig exited; // an inactive loop keeps its range
    exited.deck.loopRange = Range{10.1, 12.1};
    exited.deck.stepLoopLength(1);
    exited.expectRange(10.1, 12.1, false);
    EXPECT_EQ(exited.fake.count("setLoop"), 0);
}

TEST(DeckLoops, MovesAndBeatJumps) {
    {
        LoopRig r;
        r.deck.loopRange = Range{0.2, 0.7};
        // One beat back would start the loop at 0.2 - 0.5 = -0.3 s, before the track, so the move
        // is refused as a whole rather than clamped.
        r.deck.moveLoop(-1);
        EXPECT_EQ(r.deck.loopRange(), (Range{0.2, 0.7}));
        EXPECT_TRUE(r.fake.log.empty());
    }
    {
        LoopRig r; // inside the active loop: the loop moves, the playhead with it
        r.deck.isPlaying = true;
        r.deck.loopRange = Range{30, 32};
        r.deck.loopActive = true;
        r.fake.playhead = 31;
        r.deck.beatJump(4);
        r.expectRange(32, 34, true);
        // The loop has to move first; the playhead then jumps by the same 2 s, from 31 to 33, and
        // lands inside the new range. The jump is relative, so jumps holds 2 and no seek is sent.
        EXPECT_EQ(r.fake.log, (std::vector<std::string>{"setLoop", "jump"}));
        EXPECT_EQ(r.fake.jumps, std::vector<double>{2});
        EXPECT_EQ(r.fake.seeks.size(), 0u);
    }
    {
        LoopRig r; // outside it: only the playhead
        r.deck.isPlaying = true;
        r.deck.loopRange = Range{30, 32};
        r.deck.loopActive = true;
        r.fake.playhead = 20;
        r.deck.beatJump(4);
        EXPECT_EQ(r.fake.log, std::vector<std::string>{"jump"});
        EXPECT_EQ(r.fake.jumps, std::vector<double>{2});
        r.expectRange(30, 32, true);
    }
    {
        LoopRig r; // a moved loop would leave the track: nothing at all
        r.deck.loopRange = Range{58, 60};
        r.deck.loopActive = true;
        r.fake.playhead = 59;
        // Four beats on, the loop would be 60 to 62 s on a 60 s track. The playhead does not jump
        // alone either, as that would take it out of its loop.
        r.deck.beatJump(4);
        EXPECT_TRUE(r.fake.log.empty());
        r.expectRange(58, 60, true);
    }
    {
        LoopRig r;
        r.fake.playhead = 3;
        r.deck.beatJump(-16);
        // The model sends the full -16 * 0.5 = -8 s; from 3 s it is the fake deck that stops at 0.
        EXPECT_EQ(r.fake.jumps, std::vector<double>{-8});
        EXPECT_EQ(r.fake.playhead, 0) << "clamped at the start";
    }
    {
        LoopRig r; // no track
        r.deck.track = std::nullopt;
        r.fake.clearRecords();
        r.deck.beatJump(4);
        EXPECT_TRUE(r.fake.log.empty());
    }
}

TEST(DeckLoops, RollsLoopOverTheTrackWithoutTouchingTheLoop) {
    LoopRig r;
    r.deck.quantize = false; // rolls snap all the same
    r.deck.loopRange = Range{8, 10};
    r.deck.isPlaying = true;
    // The step for half a beat is 0.25 s: 10.27 / 0.25 = 41.08 goes down to 41, so the roll starts
    // at 0.1 + 10.25 = 10.35 and ends 0.25 s later.
    r.deck.beginRoll(0.5);
    ASSERT_EQ(r.fake.rolls.size(), 1u);
    EXPECT_NEAR(r.fake.rolls[0].lower, 10.35, 1e-9);
    EXPECT_NEAR(r.fake.rolls[0].upper, 10.6, 1e-9);
    EXPECT_EQ(r.deck.activeRoll(), 0.5);
    r.expectRange(8, 10, false);
    EXPECT_EQ(r.fake.count("setLoop") + r.fake.count("setLoopActive"), 0);
    // A second roll replaces the first without ending it, which is why a single roll end is
    // counted below for two begins.
    r.deck.beginRoll(1);
    EXPECT_EQ(r.deck.activeRoll(), 1.0);
    EXPECT_EQ(r.fake.rolls.size(), 2u);
    r.deck.endRoll();
    EXPECT_EQ(r.fake.rollEnds, 1);
    EXPECT_EQ(r.deck.activeRoll(), std::nullopt);

    LoopRig stopped;
    // A stopped deck refuses the roll, so endRoll() finds none to end and sends nothing either.
    stopped.deck.beginRoll(1);
    stopped.deck.endRoll();
    EXPECT_TRUE(stopped.fake.log.empty());
    EXPECT_EQ(stopped.deck.activeRoll(), std::nullopt);
}

TEST(DeckLoops, TheSelectedLoopTogglesAtTheLoopLength) {
    LoopRig r;
    r.deck.loopLength = 8;
    r.deck.toggleSelectedLoop();
    // Eight beats are 4 s from the snapped start at 10.1 s. The second toggle sees an active loop
    // of the same length and exits it, keeping the range.
    r.expectRange(10.1, 14.1, true);
    r.deck.toggleSelectedLoop();
    r.expectRange(10.1, 14.1, false);
}
