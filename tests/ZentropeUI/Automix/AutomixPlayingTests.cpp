// Automix while one track plays: loading the next entry, planning and the
// countdown, the pre-roll and the one alignment, Mix Now, the end of a track
// without a transition, the stop messages and the glide. The app model runs
// on fake decks in virtual time (AutomixScenario). Unless a test says
// otherwise deck A plays P (120 BPM, anchor 0.5, 206 s, audible 0.4–205.5)
// and the head X goes to deck B (120 BPM, anchor 0, 200 s, audible from 10).
#include "AutomixScenario.h"

#include <gtest/gtest.h>

using namespace qf;
using namespace qf::test;

namespace {

using A = AutomixAccess;
using Status = AutomixController::Status;

// Holds deck and queue set-ups for the playing phase. Nothing here ticks, so a test can still
// change tempo, settings or the queue before the first plan is made.
struct Rig : AutomixScenario {
    // A plays P from `at` and Automix adopts it; the queue holds `queued`.
    void adoptA(double at, const std::vector<LibraryTrack>& queued) {
        give(0, P, {0.4, 205.5});
        play(0, at);
        automix().add(queued);
        automix().start();
    }
    void readyB(const LibraryTrack& t) { give(1, t, {10.0, t.duration - 1}); }
    // Returns a copy, which stays valid when the queue changes afterwards. The queue must not be
    // empty.
    AutomixController::Item head() { return automix().queue().front(); }
    // A plays a bridge 120 → 128 BPM (4 + 8 + 4 bars from 0 s) from `at`;
    // B holds `next`, 128 BPM, anchor 0.1, audible from 0.3.
    LibraryTrack next = track(6, 128, 0.1, 200);
    void onBridge(double at) {
        LibraryTrack bridge = track(5, 120, 0, 40);
        // Without a single tempo and anchor, the tempo map is what describes the bridge's beats.
        bridge.bpm = std::nullopt;
        bridge.gridAnchor = std::nullopt;
        bridge.tempoMap = TempoMap(120, 128, 16, 32, 16, 4, 0);
        give(0, bridge, {0, 40});
        play(0, at);
        give(1, next, {0.3, 199});
    }
};

// Mix points are compared to a microsecond, which tells neighbouring beats and rounding errors
// apart; style, bars and sync have to match exactly.
void expectPlan(const AutomixPlan& p, AutomixStyle style, double mixOut, double mixIn, std::int64_t bars,
                double lead, bool sync) {
    EXPECT_EQ(p.style, style);
    EXPECT_NEAR(p.mixOut, mixOut, 1e-6);
    EXPECT_NEAR(p.mixIn, mixIn, 1e-6);
    EXPECT_EQ(p.bars, bars);
    EXPECT_DOUBLE_EQ(p.leadBeats, lead);
    EXPECT_EQ(p.sync, sync);
}

// The load takes place in the background of the playing deck: it must not move the active deck,
// and further ticks must not start it again.
TEST(AutomixPlaying, theHeadIsLoadedOntoTheFreeDeckOnceAndTheActiveDeckStays) {
    Rig s;
    s.adoptA(100, {s.X});
    ASSERT_EQ(s.automix().status(), Status::playing);
    s.tick();
    EXPECT_EQ(A::loadedItemID(s.automix()), s.head().id);
    EXPECT_TRUE(s.deck(1).isLoading());
    EXPECT_EQ(s.app().activeDeckIndex(), 0);
    // Keeping the task handle makes a second request visible, since a new load would put another
    // task in its place.
    const auto load = s.deck(1).loadTask;
    ASSERT_TRUE(load);
    for (int i = 0; i < 5; ++i) s.tick();
    EXPECT_TRUE(s.deck(1).loadTask == load); // asked once
}

TEST(AutomixPlaying, aNextEntryThatFailsToLoadIsSkippedAndTheOneAfterIsAskedFor) {
    Rig s;
    const LibraryTrack Y = Rig::track(3, 120, 0, 200);
    s.adoptA(100, {s.X, Y});
    s.tick();
    // The decode fails.
    s.deck(1).loadTask->cancel();
    // The pending task is cancelled first; the error text together with a cleared loading flag is
    // what the next tick then reads as a failed load.
    s.deck(1).errorMessage = QStringLiteral("The file couldn’t be read.");
    s.deck(1).isLoading = false;
    s.tick();
    EXPECT_EQ(s.automix().message(), QStringLiteral("Skipped “Track 2”: The file couldn’t be read."));
    ASSERT_EQ(s.automix().queue().size(), 1u);
    EXPECT_EQ(s.head().track.id, Y.id);
    // The tick that skips an entry does not ask for the next one. The following tick does, and
    // playback goes on throughout.
    EXPECT_FALSE(A::loadedItemID(s.automix()));
    s.tick();
    EXPECT_EQ(A::loadedItemID(s.automix()), s.head().id);
    EXPECT_TRUE(s.deck(1).isLoading());
    EXPECT_EQ(s.automix().status(), Status::playing);
}

// Loading over a deck that somebody is playing would cut off its sound, so Automix gives up and
// names the deck in its message.
TEST(AutomixPlaying, aFreeDeckPlayingAnotherTrackStopsAutomix) {
    Rig s;
    s.adoptA(100, {s.X});
    s.give(1, Rig::track(9, 120, 0, 300), {0, 300});
    s.play(1, 20);
    s.tick();
    EXPECT_EQ(s.automix().status(), Status::off);
    EXPECT_EQ(s.automix().message(),
              QStringLiteral("Automix stopped: Deck B is playing. Stop it to let Automix load the next track."));
}

TEST(AutomixPlaying, farFromTheMixPointThePlanIsMadeAfreshEveryTickAndNothingIsFixed) {
    Rig s;
    s.readyB(s.X);
    s.adoptA(174.5, {s.X}); // 20 beats ahead
    s.tick();
    ASSERT_TRUE(s.automix().plan());
    // P's beat 368 lies at 0.5 + 368 · 0.5 = 184.5 s. Eight bars take 16 s from there and end at
    // 200.5 s, before the audible end at 205.5. X enters at 10.0 s, its beat 20 and a bar line.
    expectPlan(*s.automix().plan(), AutomixStyle::bassSwap, 184.5, 10.0, 8, 0, true);
    ASSERT_TRUE(s.automix().secondsToMix());
    EXPECT_NEAR(*s.automix().secondsToMix(), 10, 1e-9);
    EXPECT_FALSE(A::preroll(s.automix()));
    // The provisional plan exists, but the one a mix runs on is not fixed yet.
    EXPECT_FALSE(A::mixPlan(s.automix()));
    EXPECT_FALSE(s.fake(1).playing);
    // The next tick plans again: a new tempo takes effect.
    s.deck(0).setTempo(5);
    s.tick();
    // The countdown is in real seconds: the 10 s of track left pass in 9.52 s at +5 %.
    EXPECT_NEAR(*s.automix().secondsToMix(), 10 / 1.05, 1e-9);
}

// At +5 % the outgoing deck runs at 120 · 1.05 = 126 BPM, just X's tempo, and a Bass Swap is
// planned. At 0 % X would have to slow down by 4.76 %, and the plan takes the filter style
// instead.
TEST(AutomixPlaying, thePlanTakesTheOutgoingDecksTempoAtItsFader) {
    for (double tempo : {5.0, 0.0}) {
        Rig s;
        const LibraryTrack X126 = Rig::track(2, 126, 0, 200);
        s.readyB(X126);
        s.adoptA(150, {X126});
        s.deck(0).setTempo(tempo);
        s.tick();
        ASSERT_TRUE(s.automix().plan());
        EXPECT_EQ(s.automix().plan()->style, tempo == 5 ? AutomixStyle::bassSwap : AutomixStyle::filter) << tempo;
    }
}

TEST(AutomixPlaying, aBridgeOnTheOutgoingDeckIsPlannedOnItsOutroGridAndExitTempo) {
    Rig s;
    s.onBridge(5.05);
    auto settings = s.automix().settings();
    // A cut is asked for on purpose: a bridge must come out as a synced fade whatever the style
    // setting says.
    settings.style = AutomixStyle::cut;
    s.automix().settings = settings;
    s.automix().add({s.next});
    s.automix().start();
    s.tick();
    ASSERT_TRUE(s.automix().plan());
    // The 16 beats at 120 BPM take 8 s and the 32-beat ramp 240 · ln(128/120) = 15.489 s, so the
    // outro begins at 23.489 s. Its 16 beats give the 4 bars. The next track enters one bar after
    // its anchor, 0.1 + 1.875 = 1.975 s, the first bar line after its audible start.
    expectPlan(*s.automix().plan(), AutomixStyle::fade, 23.4892451, 1.975, 4, 0, true);
}

TEST(AutomixPlaying, withinFourBeatsTheIncomingDeckIsPrerolledOntoItsFirstFrame) {
    Rig s;
    s.readyB(s.X);
    // 184.5 − 182.58 = 1.92 s, which is 3.84 beats at 120 BPM and so inside the four-beat limit.
    s.adoptA(182.58, {s.X}); // 3.84 beats ahead
    s.tick();
    auto& c = s.automix();
    ASSERT_TRUE(A::preroll(c));
    EXPECT_EQ(A::preroll(c)->item, s.head().id);
    EXPECT_EQ(A::preroll(c)->deck, 1);
    EXPECT_DOUBLE_EQ(A::mixStartBeat(c), 368);
    EXPECT_EQ(s.app().automixCurve(), AppModel::CrossfaderCurve::smooth);
    EXPECT_TRUE(s.deck(0).isSyncMaster());
    EXPECT_TRUE(s.deck(1).syncEnabled());
    EXPECT_FALSE(s.deck(1).isSyncMaster());
    // The opening frame is set before the deck can be heard, so the mix begins without a jump in
    // the EQ.
    EXPECT_DOUBLE_EQ(s.deck(1).eqLow(), -1);
    EXPECT_DOUBLE_EQ(s.deck(1).eqMid(), -0.35);
    EXPECT_DOUBLE_EQ(s.deck(1).eqHigh(), -0.35);
    ASSERT_FALSE(s.fake(1).seeks.empty());
    // The incoming deck starts early by the time still left: 10 − 1.92 = 8.08 s. Both decks then
    // reach their mix points together.
    EXPECT_NEAR(s.fake(1).seeks.back(), 8.08, 1e-9);
    EXPECT_TRUE(s.fake(1).playing);
    EXPECT_TRUE(s.deck(1).isPlaying());
    // The pre-roll leaves a countdown of ticks for the later alignment, while the status stays at
    // playing until the mix point.
    EXPECT_EQ(A::alignCountdown(c), 3);
    EXPECT_EQ(c.status(), Status::playing);
}

TEST(AutomixPlaying, theSyncedIncomingDeckIsAlignedOnceOnTheFourthTickWhileUnheard) {
    for (bool moved : {false, true}) {
        Rig s;
        s.readyB(s.X);
        s.adoptA(182.58, {s.X});
        s.tick();
        // The offset is put in after the pre-roll, so the alignment has something to correct.
        s.fake(1).playhead += 0.005; // 5 ms off A's phase
        // Off the −1 end the incoming deck may be heard, and a jump would be audible. The
        // alignment is then dropped, not postponed.
        if (moved) s.app().crossfader = -0.97;
        s.fake(1).clearRecords();
        for (int i = 0; i < 3; ++i) s.tick();
        // Jumps and seeks are added up, as either would move the deck. Three ticks only count
        // down, the fourth acts, and the three after it must not act again.
        EXPECT_EQ(s.fake(1).count("jump") + s.fake(1).count("seek"), 0) << moved;
        s.tick();
        EXPECT_EQ(s.fake(1).count("jump") + s.fake(1).count("seek"), moved ? 0 : 1) << moved;
        EXPECT_FALSE(A::alignCountdown(s.automix()));
        for (int i = 0; i < 3; ++i) s.tick();
        EXPECT_EQ(s.fake(1).count("jump") + s.fake(1).count("seek"), moved ? 0 : 1) << moved;
    }
}

// Both tracks run at 120 BPM, so it is the setting alone that rules out the sync. The pre-roll
// still takes place, but without a master deck or a link.
TEST(AutomixPlaying, withoutTempoMatchingThePlanCutsAndLinksNothing) {
    Rig s;
    s.readyB(s.X);
    auto settings = s.automix().settings();
    settings.matchTempo = false;
    s.automix().settings = settings;
    s.adoptA(150, {s.X});
    s.tick();
    ASSERT_TRUE(s.automix().plan());
    EXPECT_EQ(s.automix().plan()->style, AutomixStyle::cut);
    EXPECT_FALSE(s.automix().plan()->sync);
    ASSERT_TRUE(s.runUntil([&] { return A::preroll(s.automix()).has_value(); }, 60));
    EXPECT_FALSE(s.deck(1).syncEnabled());
    EXPECT_FALSE(s.app().masterDeckIndex());
}

TEST(AutomixPlaying, theMixBeginsAtTheMixPoint) {
    Rig s;
    s.readyB(s.X);
    s.adoptA(182.58, {s.X});
    ASSERT_TRUE(s.runUntil([&] { return s.automix().status() == Status::mixing; }, 3));
    EXPECT_GE(s.fake(0).playhead, 184.5);
    // The mix can begin late by one 33 ms tick at most, hence the upper bound.
    EXPECT_LT(s.fake(0).playhead, 184.5 + 0.034);
    EXPECT_EQ(s.automix().secondsToMix(), 0.0);
    EXPECT_TRUE(s.driverRunning());
    // 125 steps a second are one every 8 ms.
    EXPECT_EQ(s.driverSource.rate(), 125);
    EXPECT_TRUE(s.logs.contains("Automix", "Automix: Bass Swap over 8 bars, sync true, pre-rolled true"));
    EXPECT_FALSE(A::preroll(s.automix()));
    // The head is remembered as the entry being mixed, and the pre-roll record is given up in the
    // same step.
    EXPECT_EQ(A::mixingItem(s.automix()), s.head().id);
}

// The pre-roll belongs to one queue entry. Once that entry is no longer the head, its deck, knobs,
// curve and sync links all have to be put back, or the next track would start with them.
TEST(AutomixPlaying, aNewHeadOrAnEmptyQueueDuringThePrerollUndoesIt) {
    for (bool clear : {false, true}) {
        Rig s;
        const LibraryTrack Z = Rig::track(7, 120, 0, 200);
        s.readyB(s.X);
        s.adoptA(182.58, {s.X, Z});
        s.tick();
        ASSERT_TRUE(A::preroll(s.automix()));
        // Z's id is read before the queue changes, since its index does not survive the move.
        const auto zID = s.automix().queue()[1].id;
        if (clear)
            s.automix().clearQueue();
        else
            s.automix().moveToTop(zID);
        s.tick();
        EXPECT_FALSE(s.fake(1).playing) << clear;
        EXPECT_FALSE(s.deck(1).isPlaying());
        EXPECT_EQ(s.deck(1).eqLow(), 0);
        EXPECT_EQ(s.deck(1).eqMid(), 0);
        EXPECT_EQ(s.deck(1).eqHigh(), 0);
        EXPECT_FALSE(A::mixPlan(s.automix()));
        EXPECT_FALSE(A::preroll(s.automix()));
        EXPECT_FALSE(s.app().automixCurve());
        EXPECT_FALSE(s.deck(0).syncEnabled());
        EXPECT_FALSE(s.deck(1).syncEnabled());
        EXPECT_DOUBLE_EQ(s.app().crossfader(), -1);
        // With no head there is nothing left to plan for, so plan and countdown go. With a new
        // head, the deck is free again at once and takes the load in the same tick.
        if (clear) {
            EXPECT_FALSE(s.automix().plan());
            EXPECT_FALSE(s.automix().secondsToMix());
        } else {
            EXPECT_EQ(A::loadedItemID(s.automix()), zID); // asked for in the same tick
            EXPECT_TRUE(s.deck(1).isLoading());
        }
    }
}

TEST(AutomixPlaying, aPowerCutPrerollStartsTheIncomingDeckOnlyOnceItsPositionIsPositive) {
    Rig s;
    const LibraryTrack fast = Rig::track(3, 136, 0.1, 200);
    s.give(1, fast, {0.3, 199});
    s.adoptA(198.6, {fast});
    s.tick();
    ASSERT_TRUE(s.automix().plan());
    // A beat at 136 BPM lasts 0.44118 s, so the entry point is 0.1 + 4 beats = 1.8647 s. The four
    // lead beats are beats the incoming deck runs after the mix point before it gets there.
    expectPlan(*s.automix().plan(), AutomixStyle::cut, 200.5, 1.8647059, 1, 4, false);
    ASSERT_TRUE(A::preroll(s.automix()));
    EXPECT_FALSE(s.fake(1).playing);
    // The position is the entry point minus the beats to go, counted at 136 BPM. Here 3 beats to
    // the mix point plus 4 lead beats make 7: 1.8647 − 7 · 0.44118 = −1.2235. A deck cannot stand
    // before its start, so it waits.
    s.fake(0).playhead = 199.0; // s = −1.2235294
    s.tick();
    EXPECT_FALSE(s.fake(1).playing);
    EXPECT_FALSE(A::incomingStarted(s.automix()));
    // Now 0.1 + 4 = 4.1 beats remain, and 1.8647 − 4.1 · 0.44118 = 0.0559 s. That is the first
    // positive position tried, so the deck is sought there and started.
    s.fake(0).playhead = 200.45;
    s.tick();
    EXPECT_TRUE(s.fake(1).playing);
    ASSERT_FALSE(s.fake(1).seeks.empty());
    EXPECT_NEAR(s.fake(1).seeks.back(), 0.0558824, 1e-6);
    EXPECT_FALSE(s.deck(1).syncEnabled());
}

TEST(AutomixPlaying, mixNowMovesTheMixPointToTheNextDownbeatAndHoldsUntilTheMix) {
    Rig s;
    s.readyB(s.X);
    // The downbeat at 50.5 s is only 0.03 s away and is passed over, so the mix point becomes the
    // next one, 52.5 s. That is 4.06 beats off, just outside the pre-roll limit.
    s.adoptA(50.47, {s.X});
    s.automix().mixNow();
    s.tick();
    ASSERT_TRUE(s.automix().plan());
    EXPECT_DOUBLE_EQ(s.automix().plan()->mixOut, 52.5);
    EXPECT_NEAR(*s.automix().secondsToMix(), 2.03, 1e-9);
    EXPECT_FALSE(A::preroll(s.automix())); // 4.06 beats
    s.run(0.1);
    // The plan is made afresh while the deck plays, so the request has to be kept until the mix
    // begins. Otherwise the next plan would go back to the usual mix point near the end of the
    // track.
    EXPECT_TRUE(A::mixNowRequested(s.automix()));
    EXPECT_DOUBLE_EQ(s.automix().plan()->mixOut, 52.5);
    ASSERT_TRUE(s.runUntil([&] { return s.automix().status() == Status::mixing; }, 3));
    EXPECT_FALSE(A::mixNowRequested(s.automix()));
    EXPECT_DOUBLE_EQ(A::mixPlan(s.automix())->mixOut, 52.5);
}

TEST(AutomixPlaying, mixNowWithoutAGridBeginsAtOnceAndOnABridgeTakesItsNextBar) {
    {
        Rig s;
        // The grid is removed before adoptA() gives P to the deck. Without beats there is no
        // downbeat to wait for, so the first tick starts the mix.
        s.P.bpm = std::nullopt;
        s.P.gridAnchor = std::nullopt;
        s.readyB(s.X);
        s.adoptA(50, {s.X});
        s.automix().mixNow();
        s.tick();
        EXPECT_EQ(s.automix().status(), Status::mixing);
    }
    {
        Rig s;
        s.onBridge(5.0);
        s.automix().add({s.next});
        s.automix().start();
        s.automix().mixNow();
        s.tick();
        ASSERT_TRUE(s.automix().plan());
        // At 5.0 s the bridge is still in its 120 BPM part, where a bar lasts 2 s, so the next bar
        // line is at 6.0 s.
        EXPECT_NEAR(s.automix().plan()->mixOut, 6.0, 1e-9);
    }
}

TEST(AutomixPlaying, anOutgoingTrackThatRunsOutCutsToAReadyNextTrackInOneTick) {
    Rig s;
    // 205.7 s is already past the audible end, so no ordinary transition fits any more.
    s.adoptA(205.7, {s.X});
    s.tick(); // B is asked for X
    ASSERT_TRUE(s.deck(1).isLoading());
    const auto xID = s.head().id;
    s.fake(0).playhead = 205.8;
    s.fake(0).playing = false; // ran out
    s.readyB(s.X);             // and only now is X decoded
    // Read before the tick, to show that the driver was started once and stopped again: the whole
    // transition is entered and finished within a single tick.
    const int starts = s.driverSource.starts();
    s.tick();
    auto& c = s.automix();
    EXPECT_EQ(c.status(), Status::playing);
    ASSERT_FALSE(s.fake(1).seeks.empty());
    // With the outgoing track silent there is no beat to meet, so X starts right at its audible
    // beginning.
    EXPECT_DOUBLE_EQ(s.fake(1).seeks.back(), 10.0);
    EXPECT_TRUE(s.fake(1).playing);
    EXPECT_DOUBLE_EQ(s.app().crossfader(), 1);
    EXPECT_FALSE(s.fake(0).playing);
    ASSERT_EQ(c.history().size(), 1u);
    EXPECT_EQ(c.history()[0].id, s.P.id);
    ASSERT_TRUE(c.current());
    EXPECT_EQ(c.current()->id, xID);
    EXPECT_TRUE(c.queue().empty());
    EXPECT_EQ(s.driverSource.starts(), starts + 1);
    EXPECT_FALSE(s.driverRunning());
    EXPECT_TRUE(s.logs.contains("Automix", "Automix: Power Cut over 1 bars, sync false, pre-rolled false"));
    for (int i : {0, 1}) {
        EXPECT_EQ(s.deck(i).eqLow(), 0);
        EXPECT_EQ(s.deck(i).filter(), 0);
    }
}

TEST(AutomixPlaying, theStopMessagesSayWhatHappenedToTheOutgoingDeck) {
    struct Case {
        const char* name;
        // Runs after Automix has adopted deck A and before the one tick that has to stop it.
        std::function<void(Rig&)> arrange;
        std::optional<QString> message;
    };
    const std::vector<Case> cases = {
        {"ran out, next still loading",
         [](Rig& s) {
             s.tick();
             // 0.1 s before the end of the 206 s track, a stopped deck counts as having run out.
             // The same pause at 100 s counts as done by hand and gives another message.
             s.fake(0).playhead = 205.9;
             s.pause(0);
         },
         QStringLiteral("Automix stopped: the next track wasn’t ready in time.")},
        {"ran out, queue empty",
         [](Rig& s) {
             s.automix().clearQueue();
             s.fake(0).playhead = 205.9;
             s.pause(0);
         },
         QStringLiteral("Automix finished — the queue is empty.")},
        {"paused by hand", [](Rig& s) { s.pause(0); },
         QStringLiteral("Automix paused because Deck A was stopped. Press Play Automix to carry on.")},
        {"another track",
         [](Rig& s) {
             s.pause(0);
             s.deck(0).track = Rig::track(9, 120, 0, 300);
         },
         QStringLiteral("Automix stopped because Deck A was changed by hand.")},
        {"no current", [](Rig& s) { s.automix().current = std::nullopt; }, std::nullopt},
    };
    for (const Case& c : cases) {
        Rig s;
        s.adoptA(100, {s.X});
        // An old message is planted so that a case in which none is written cannot pass by chance.
        s.automix().message = QStringLiteral("old");
        c.arrange(s);
        s.tick();
        EXPECT_EQ(s.automix().status(), Status::off) << c.name;
        EXPECT_EQ(s.automix().message(), c.message) << c.name;
    }
}

TEST(AutomixPlaying, theIncomingTrimMatchesTheOutgoingLoudnessAndAFaderLeftDownComesUp) {
    struct Case {
        std::optional<double> out, in;
        double trim;
        bool match;
    };
    // The trim is the loudness difference divided by 12: −10 − (−13) = 3 gives 0.25. For 5 the
    // result would be −15 / 12 = −1.25, which is held at −0.75. With matching off, or the loudness
    // missing or not a number, the trim keeps its 0.4.
    for (const Case c : {Case{-10, -13, 0.25, true}, Case{-10, 5, -0.75, true}, Case{-10, -13, 0.4, false},
                         Case{-10, std::nullopt, 0.4, true}, Case{-10, std::nan(""), 0.4, true}}) {
        Rig s;
        s.give(1, s.X, {10, 199}, c.in);
        s.give(0, s.P, {0.4, 205.5}, c.out);
        s.play(0, 182.58);
        // A starting value that no case computes shows whether the trim was written at all.
        s.deck(1).trim = 0.4;
        auto settings = s.automix().settings();
        settings.matchLoudness = c.match;
        s.automix().settings = settings;
        s.automix().add({s.X});
        s.automix().start();
        s.tick();
        ASSERT_TRUE(A::preroll(s.automix()));
        EXPECT_DOUBLE_EQ(s.deck(1).trim(), c.trim) << (c.in ? *c.in : -1) << c.match;
    }
    for (double volume : {0.02, 0.05}) {
        Rig s;
        s.readyB(s.X);
        s.deck(1).volume = volume;
        s.adoptA(182.58, {s.X});
        s.tick();
        // A fader at 0.02 counts as left down and is raised to 0.85, while 0.05 is already up and
        // stays.
        EXPECT_DOUBLE_EQ(s.deck(1).volume(), volume < 0.05 ? 0.85 : 0.05);
    }
}

// Loaded but its waveform and loudness still on the way, on the incoming
// deck or on an outgoing one loaded just before: the plan, the pre-roll and
// the trim wait for them.
TEST(AutomixPlaying, nothingIsFixedWhileEitherDeckStillAnalyses) {
    for (int analysing : {1, 0}) {
        SCOPED_TRACE("deck " + std::to_string(analysing) + " analysing");
        Rig s;
        s.give(1, s.X, {10, 199}, -13);
        s.give(0, s.P, {0.4, 205.5}, -10);
        s.deck(analysing).isAnalyzingWaveform = true;
        // Saved before the reset, so that the end of the analysis can be played back below with
        // the same value.
        const double loudness = *s.deck(analysing).loudness;
        s.deck(analysing).loudness.reset();
        s.deck(1).trim = 0.4;
        s.play(0, 182.58);
        s.automix().add({s.X});
        s.automix().start();
        // The deck stands inside the four-beat limit, where a single tick would otherwise fix
        // everything. Acting now would leave the trim at 0.4, because one loudness is still
        // unknown.
        for (int i = 0; i < 4; ++i) s.tick();
        EXPECT_FALSE(s.automix().plan());
        EXPECT_FALSE(A::preroll(s.automix()));
        EXPECT_FALSE(A::mixPlan(s.automix()));
        EXPECT_FALSE(s.fake(1).playing);
        EXPECT_DOUBLE_EQ(s.deck(1).trim(), 0.4);

        s.deck(analysing).loudness = loudness;
        s.deck(analysing).isAnalyzingWaveform = false;
        // Once the results are there, one tick plans, pre-rolls and sets the trim to 3 / 12 =
        // 0.25.
        s.tick();
        ASSERT_TRUE(A::preroll(s.automix()));
        EXPECT_DOUBLE_EQ(s.deck(1).trim(), 0.25) << "matched to the outgoing loudness";
    }
}

// The endings are 0 for running to zero, 1 for a paused deck and 2 for sync switched on. In the
// last two the tempo must stay where it stands.
TEST(AutomixPlaying, theGlideRunsTheTempoBackToZeroAndEndsWhenTheDeckStopsOrSyncs) {
    for (int ending : {0, 1, 2}) {
        Rig s;
        s.give(1, Rig::track(2, 128, 0, 200), {0, 199});
        s.play(1, 50);
        s.deck(1).setTempo(4);
        s.automix().start(); // adopts B, the deck that plays
        ASSERT_EQ(s.automix().currentDeck(), 1);
        // A reference to the controller's own optional, so filling it here starts the glide
        // without a mix before it.
        auto& glide = A::glide(s.automix());
        glide.emplace();
        glide->deck = 1;
        glide->percentPerSecond = 4.0 / 30;
        s.run(15);
        // Half of the 30 s has passed, so 4 − 15 · 4/30 = 2 % remain. One tick changes about
        // 0.0044 %, well within the tolerance.
        EXPECT_NEAR(s.deck(1).tempoPercent(), 2, 0.01);
        if (ending == 1) s.pause(1);
        if (ending == 2) s.deck(1).syncEnabled = true;
        if (ending != 0) {
            s.tick();
            // Read after the tick that drops the glide, so any later change would come from a
            // glide still running.
            const double standing = s.deck(1).tempoPercent();
            EXPECT_FALSE(A::glide(s.automix())) << ending;
            s.run(1);
            EXPECT_EQ(s.deck(1).tempoPercent(), standing);
            continue;
        }
        // 29.9 s in all leave about 0.013 %, still above zero. The next 0.3 s pass the end, where
        // the tempo has to land on exactly 0 and not go below it.
        s.run(14.9);
        EXPECT_GT(s.deck(1).tempoPercent(), 0);
        s.run(0.3);
        EXPECT_EQ(s.deck(1).tempoPercent(), 0.0);
        EXPECT_FALSE(A::glide(s.automix()));
    }
}

} // namespace
