// Automix's transition on the app model with fake decks in virtual time: the
// 8 ms driver's writes, the 33 ms mixing step's, the two cuts' switch, a stop
// in the middle and the hand-over. Deck A plays P (120 BPM, anchor 0.5) and
// mixes into X on deck B unless a test mirrors it.
#include "AutomixScenario.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace qf;
using namespace qf::test;

namespace {

using A = AutomixAccess;
using Status = AutomixController::Status;

// The constructor leaves Automix mixing, just past the mix point, so each test only has to place
// the playhead with at() and fire a driver step or a tick. O() and N() follow `out` and `into`,
// which lets the same test run mirrored from deck B.
struct Mix : AutomixScenario {
    int out = 0, into = 1;

    // Runs up to the start of a `style` transition of `bars` from the
    // outgoing deck (A, or B mirrored) into X.
    explicit Mix(AutomixStyle style, std::int64_t bars = 8, int outgoing = 0, std::vector<LibraryTrack> queued = {},
                 double outBPM = 120) {
        out = outgoing;
        P.bpm = outBPM;
        into = 1 - outgoing;
        auto settings = automix().settings();
        // Settings are changed on a copy and assigned back whole, before planFrom() makes the
        // first plan, so the dry run and the real run plan with the same style and bars.
        settings.style = style;
        settings.bars = bars;
        automix().settings = settings;
        give(out, P, {0.4, 205.5});
        if (queued.empty()) queued = {X};
        give(into, queued.front(), {10.0, 199});
        automix().add(queued);
        // The mix point is found by a dry run and the deck is then placed 0.1 s before it. That
        // leaves a few 33 ms ticks for the pre-roll and keeps the wait within the 1 s limit.
        const double mixOut = planFrom(150);
        play(out, mixOut - 0.1);
        automix().start();
        // An EXPECT, because a fatal assertion cannot be used in a constructor. If the mix never
        // begins, the test body still runs.
        EXPECT_TRUE(runUntil([&] { return automix().status() == Status::mixing; }, 1));
    }
    // The plan's mix point with A (or B) standing at `at`.
    double planFrom(double at) {
        fake(out).playhead = at;
        fake(out).playing = true;
        deck(out).isPlaying = true;
        automix().start();
        tick();
        const double mixOut = automix().plan() ? automix().plan()->mixOut : 0;
        automix().stop();
        pause(out);
        return mixOut;
    }
    // Dereferences the fixed plan, so it may be called only while one exists: not after a test has
    // reset it.
    const AutomixPlan& plan() { return *A::mixPlan(automix()); }
    // The outgoing deck at progress p of the transition.
    void at(double p) { fake(out).playhead = plan().mixOut + p * double(plan().bars) * 4 * 60 / *P.bpm; }
    FakeDeck& O() { return fake(out); }
    FakeDeck& N() { return fake(into); }
};

// Compares the last EQ frame the engine deck received, in decibels. A model knob at −1 arrives as
// −26, so −0.175 arrives as −4.55. The ASSERT leaves only this helper; the calling test carries
// on.
void expectEQ(const FakeDeck& f, float low, float mid, float high) {
    ASSERT_FALSE(f.eqs.empty());
    EXPECT_NEAR(f.eqs.back().low, low, 0.001);
    EXPECT_NEAR(f.eqs.back().mid, mid, 0.001);
    EXPECT_NEAR(f.eqs.back().high, high, 0.001);
}

TEST(AutomixMixing, eachDriverStepWritesTheMomentStraightToTheMixerAndTheEngineDecks) {
    for (int outgoing : {0, 1}) {
        Mix s(AutomixStyle::fade, 8, outgoing);
        s.at(0.25);
        s.O().clearRecords();
        s.N().clearRecords();
        s.fireDriver();
        // Gains for −0.7071068 on the outgoing side, times the fader 0.85².
        EXPECT_NEAR(s.channelGain(s.out), 0.97366 * 0.7225, 1e-4) << outgoing;
        EXPECT_NEAR(s.channelGain(s.into), 0.22801 * 0.7225, 1e-4) << outgoing;
        expectEQ(s.O(), 0, 0, 0);
        expectEQ(s.N(), -26, -4.55f, -4.55f);
        ASSERT_EQ(s.O().filters.size(), 1u);
        EXPECT_EQ(s.O().filters.back(), 0);
        ASSERT_EQ(s.N().filters.size(), 1u);
        EXPECT_EQ(s.N().filters.back(), 0);
        // The exact log shows that one step sends the three bands in a single setEQ, then the
        // filter, and no transport command.
        EXPECT_EQ(s.O().log, (std::vector<std::string>{"setEQ", "setFilter"}));
        // The published crossfader is not the driver's.
        EXPECT_DOUBLE_EQ(s.app().crossfader(), AutomixController::side(s.out));
    }
}

// The kill switch is set on the model while the driver keeps writing EQ frames. The frame has to
// carry −96 for the low band at the start, middle and end, or a driver step would bring the killed
// bass back.
TEST(AutomixMixing, aKilledBandStaysKilledUnderTheDriver) {
    Mix s(AutomixStyle::fade);
    s.deck(0).killLow = true;
    for (double p : {0.1, 0.5, 0.9}) {
        s.at(p);
        s.fireDriver();
        EXPECT_EQ(s.O().eqs.back().low, -96.0f) << p;
    }
}

TEST(AutomixMixing, theFilterSweepAndBassSwapFramesReachTheEngine) {
    {
        Mix s(AutomixStyle::filter);
        s.at(0.5);
        s.fireDriver();
        // Halfway through, the two filters stand equally far from zero on opposite sides.
        EXPECT_NEAR(s.O().filters.back(), 0.375, 1e-9);
        EXPECT_NEAR(s.N().filters.back(), -0.375, 1e-9);
    }
    {
        Mix s(AutomixStyle::bassSwap);
        // 0.53125 of 32 beats is beat 17, one beat past the middle. The outgoing low is then half
        // of the full −26, while mid and high have barely moved.
        s.at(0.53125);
        s.fireDriver();
        expectEQ(s.O(), -13, -0.179f, -0.179f);
    }
}

// Driver steps come every 8 ms, so a willChange from any model would make its observers update at
// that rate. The spies are made after the mix has begun, which keeps the announcements of the
// set-up out of the count.
TEST(AutomixMixing, driverStepsAnnounceNothing) {
    Mix s(AutomixStyle::fade);
    s.at(0.3);
    QSignalSpy app(&s.app(), &ObservableObject::willChange);
    QSignalSpy a(&s.deck(0), &ObservableObject::willChange);
    QSignalSpy b(&s.deck(1), &ObservableObject::willChange);
    QSignalSpy automix(&s.automix(), &ObservableObject::willChange);
    for (int i = 0; i < 4; ++i) s.fireDriver();
    EXPECT_EQ(app.count() + a.count() + b.count() + automix.count(), 0);
}

TEST(AutomixMixing, theMixingTickWritesOnlyWhatChangedIntoTheModels) {
    Mix s(AutomixStyle::fade);
    s.at(0.25);
    s.O().clearRecords();
    s.N().clearRecords();
    s.tick();
    // This is the value the driver reached at the same progress without publishing it; the tick is
    // what puts it into the model.
    EXPECT_NEAR(s.app().crossfader(), -0.7071068, 1e-6);
    EXPECT_DOUBLE_EQ(s.automix().progress(), 0.25);
    EXPECT_DOUBLE_EQ(s.deck(1).eqLow(), -1);
    EXPECT_DOUBLE_EQ(s.deck(1).eqMid(), -0.175);
    EXPECT_DOUBLE_EQ(s.deck(1).eqHigh(), -0.175);
    // eqMid and eqHigh were assigned, eqLow (already −1) and A's knobs not.
    EXPECT_EQ(s.N().count("setEQ"), 2);
    EXPECT_EQ(s.O().count("setEQ") + s.O().count("setFilter"), 0);

    // The playhead stays where it is, so each tick computes c again. An offset of 0.0004 is close
    // enough to be left alone, while 0.0006 is written back to c: the tolerance lies between the
    // two.
    const double c = s.app().crossfader();
    s.app().crossfader = c + 0.0004;
    s.tick();
    EXPECT_DOUBLE_EQ(s.app().crossfader(), c + 0.0004);
    s.app().crossfader = c + 0.0006;
    s.tick();
    EXPECT_DOUBLE_EQ(s.app().crossfader(), c);
}

// 16 bars are 64 beats, and 64 · 60 / 128 = 30 s. Both tracks run at 128 BPM, so the length does
// not depend on a tempo change.
TEST(AutomixMixing, aSixteenBarFadeAt128BPMTakesThirtySeconds) {
    Mix s(AutomixStyle::fade, 16, 0, {AutomixScenario::track(2, 128, 0, 200)}, 128);
    ASSERT_EQ(s.plan().bars, 16);
    const double start = s.plan().mixOut;
    s.fake(0).playhead = start + 15; // 32 beats
    s.tick();
    EXPECT_NEAR(s.automix().progress(), 0.5, 1e-9);
    // 29.9 s is still short of the last beat, so the mix goes on; reaching exactly 30 s is enough
    // to end it.
    s.fake(0).playhead = start + 29.9;
    s.tick();
    EXPECT_EQ(s.automix().status(), Status::mixing);
    s.fake(0).playhead = start + 30;
    s.tick();
    EXPECT_EQ(s.automix().status(), Status::playing);
}

TEST(AutomixMixing, echoOutIsSwitchedByTheTickNeverByTheDriver) {
    Mix s(AutomixStyle::echoOut);
    ASSERT_EQ(s.plan().style, AutomixStyle::echoOut);
    // The driver is tried at 0.6, already past the switching point, so its silence shows that it
    // leaves the effect alone. The playhead then goes back to 0.5, where a tick must switch it on.
    s.at(0.6);
    s.O().clearRecords();
    s.fireDriver();
    EXPECT_TRUE(s.O().fx.empty());
    s.at(0.5);
    s.tick();
    ASSERT_FALSE(s.O().fx.empty());
    EXPECT_EQ(s.O().fx.back(), (FakeDeck::FX{3, FXType::echoOut, true}));
    EXPECT_TRUE(s.deck(0).automixEchoOut());
    s.at(1.0);
    s.tick();
    EXPECT_EQ(s.automix().status(), Status::playing);
    EXPECT_FALSE(s.deck(0).automixEchoOut());
    // The hand-over has to switch the effect off again, in the engine and in the model.
    EXPECT_EQ(s.O().fx.back(), (FakeDeck::FX{3, FXType::echoOut, false}));
}

TEST(AutomixMixing, aPowerCutSwitchesOnTheTickAfterItsLastBeat) {
    Mix s(AutomixStyle::cut);
    ASSERT_EQ(s.plan().style, AutomixStyle::cut);
    // The cut takes one bar although the constructor asked for 8. at() scales by this number: 1.02
    // of one bar is 2.04 s, or 4.08 beats.
    ASSERT_EQ(s.plan().bars, 1);
    s.at(1.02); // past beat 4 of the transition
    s.O().clearRecords();
    s.N().clearRecords();
    // The gains are read first and compared exactly: driver steps past the end must not touch the
    // mixer, and the switch waits for the tick.
    const float gainA = s.channelGain(0), gainB = s.channelGain(1);
    for (int i = 0; i < 3; ++i) s.fireDriver();
    EXPECT_TRUE(s.O().log.empty());
    EXPECT_TRUE(s.N().log.empty());
    EXPECT_EQ(s.channelGain(0), gainA);
    EXPECT_EQ(s.channelGain(1), gainB);
    s.tick();
    EXPECT_DOUBLE_EQ(s.app().crossfader(), 1);
    EXPECT_EQ(s.deck(0).filter(), 0);
    EXPECT_EQ(s.automix().status(), Status::playing);
    EXPECT_FALSE(s.driverRunning());
}

TEST(AutomixMixing, beforeTheMixPointTheFirstFrameHolds) {
    Mix s(AutomixStyle::fade);
    // 1.6 s before the mix point the progress would be negative. It is held at 0, so driver and
    // tick both give the opening frame with the crossfader fully on the outgoing side.
    s.at(-0.1);
    s.fireDriver();
    EXPECT_NEAR(s.channelGain(0), AppModel::crossfaderGains(-1, AppModel::CrossfaderCurve::smooth).a * 0.7225, 1e-6);
    s.tick();
    EXPECT_DOUBLE_EQ(s.automix().progress(), 0);
    EXPECT_DOUBLE_EQ(s.app().crossfader(), -1);
}

// A pause during the mix counts as the end of the outgoing track: the incoming deck already plays,
// so Automix hands over to it instead of stopping.
TEST(AutomixMixing, anOutgoingDeckStoppedByHandCompletesTheTransition) {
    Mix s(AutomixStyle::fade);
    s.at(0.4);
    s.pause(0);
    s.tick();
    EXPECT_EQ(s.automix().status(), Status::playing);
    EXPECT_EQ(s.automix().currentDeck(), 1);
    EXPECT_TRUE(s.N().playing);
}

// Stopping releases what Automix holds, namely the curve, the driver and the sync links, but moves
// no knob and pauses no deck, so the sound does not jump.
TEST(AutomixMixing, stoppingMidTransitionLeavesTheMixerWhereItStands) {
    Mix s(AutomixStyle::fade);
    s.at(0.25);
    s.tick();
    const double c = s.app().crossfader();
    const double mid = s.deck(1).eqMid();
    QSignalSpy app(&s.app(), &ObservableObject::willChange);
    s.automix().stop(QStringLiteral("x"));
    EXPECT_EQ(s.automix().status(), Status::off);
    EXPECT_TRUE(s.O().playing);
    EXPECT_TRUE(s.N().playing);
    EXPECT_DOUBLE_EQ(s.app().crossfader(), c);
    EXPECT_DOUBLE_EQ(s.deck(1).eqMid(), mid);
    EXPECT_FALSE(s.app().automixCurve());
    EXPECT_FALSE(s.driverRunning());
    EXPECT_FALSE(A::driver(s.automix()));
    EXPECT_FALSE(s.deck(0).syncEnabled() || s.deck(1).syncEnabled());
}

// The mixing step needs both the fixed plan and the pair of decks. With either one gone it must
// return to playing without sending the listed commands, so the decks stay as they are.
TEST(AutomixMixing, aMixingStepWithoutItsPlanOrDecksFallsBackToPlaying) {
    for (bool plan : {false, true}) {
        Mix s(AutomixStyle::fade);
        if (plan)
            A::mixPlan(s.automix()).reset();
        else
            A::mixingDecks(s.automix()).reset();
        s.O().clearRecords();
        s.N().clearRecords();
        s.tick();
        EXPECT_EQ(s.automix().status(), Status::playing);
        for (FakeDeck* f : {&s.O(), &s.N()})
            for (const char* command : {"seek", "play", "pause", "setEQ", "setFilter", "setFX", "setTrim"})
                EXPECT_EQ(f->count(command), 0) << command;
    }
}

TEST(AutomixMixing, theHandOverLeavesTheIncomingDeckPlayingOnItsOwn) {
    Mix s(AutomixStyle::fade);
    // The id is taken now because the hand-over removes the entry from the queue.
    const auto xID = s.automix().queue().front().id;
    s.at(1.0);
    s.tick();
    auto& c = s.automix();
    EXPECT_FALSE(s.O().playing);
    EXPECT_FALSE(s.deck(0).isPlaying());
    EXPECT_TRUE(s.N().playing);
    EXPECT_DOUBLE_EQ(s.app().crossfader(), 1);
    EXPECT_FALSE(s.app().automixCurve());
    for (int i : {0, 1}) {
        EXPECT_EQ(s.deck(i).eqLow(), 0);
        EXPECT_EQ(s.deck(i).eqMid(), 0);
        EXPECT_EQ(s.deck(i).eqHigh(), 0);
        EXPECT_EQ(s.deck(i).filter(), 0);
        EXPECT_FALSE(s.deck(i).syncEnabled());
    }
    ASSERT_TRUE(c.current());
    EXPECT_EQ(c.current()->id, xID);
    EXPECT_EQ(c.currentDeck(), 1);
    EXPECT_EQ(s.app().activeDeckIndex(), 1);
    ASSERT_EQ(c.history().size(), 1u);
    EXPECT_EQ(c.history()[0].id, s.P.id);
    EXPECT_EQ(c.status(), Status::playing);
    EXPECT_FALSE(c.plan());
    EXPECT_EQ(c.progress(), 0);
    // This optional must hold 0: an empty one would not compare equal.
    EXPECT_EQ(c.secondsToMix(), 0.0);
    EXPECT_TRUE(c.queue().empty());
    EXPECT_FALSE(A::mixingItem(c));
}

// Entries are told apart by their own id, not by their track. Looking for X by track at the
// hand-over would find the third entry and wrongly take it out of the queue.
TEST(AutomixMixing, anEntryRemovedDuringTheMixLeavesALaterCopyOfItsTrackQueued) {
    Mix s(AutomixStyle::fade, 8, 0, {AutomixScenario::track(2, 120, 0, 200), AutomixScenario::track(8, 120, 0, 200),
                                     AutomixScenario::track(2, 120, 0, 200)});
    auto& c = s.automix();
    const auto xID = c.queue()[0].id;
    const auto laterID = c.queue()[2].id;
    c.remove(xID);
    s.at(1.0);
    s.tick();
    ASSERT_TRUE(c.current());
    // The entry that was mixed in is gone, so the current item is a new one for the same track,
    // with an id of its own.
    EXPECT_NE(c.current()->id, xID);
    EXPECT_NE(c.current()->id, laterID);
    EXPECT_EQ(c.current()->track.id, s.X.id);
    ASSERT_EQ(c.queue().size(), 2u);
    EXPECT_EQ(c.queue()[1].id, laterID);
}

// The hand-over cannot rely on the queue for the track that now plays: with the queue empty, it
// still becomes the current one.
TEST(AutomixMixing, aQueueClearedDuringTheMixLeavesTheMixedInTrackPlaying) {
    Mix s(AutomixStyle::fade);
    s.automix().clearQueue();
    s.at(1.0);
    s.tick();
    ASSERT_TRUE(s.automix().current());
    EXPECT_EQ(s.automix().current()->track.id, s.X.id);
    EXPECT_EQ(s.automix().statusText(), QStringLiteral("Playing the last track — add more to keep going"));
}

TEST(AutomixMixing, aSyncedMixLeavingTheIncomingDeckOffZeroGlidesItBack) {
    for (bool glideBack : {true, false}) {
        // Out of 133.12 BPM into a 128 BPM track: synced at +4 %.
        Mix s(AutomixStyle::fade, 8, 0, {AutomixScenario::track(2, 128, 0, 200)}, 133.12);
        ASSERT_TRUE(s.plan().sync);
        // The setting is changed while the mix runs and still counts, as the glide is decided at
        // the hand-over.
        auto settings = s.automix().settings();
        settings.glideBack = glideBack;
        s.automix().settings = settings;
        EXPECT_NEAR(s.deck(1).tempoPercent(), 4, 1e-6);
        s.at(1.0);
        s.tick();
        ASSERT_EQ(s.automix().status(), Status::playing);
        const auto& glide = A::glide(s.automix());
        EXPECT_EQ(glide.has_value(), glideBack);
        if (!glideBack) continue;
        EXPECT_EQ(glide->deck, 1);
        EXPECT_NEAR(glide->percentPerSecond, 4.0 / 30, 1e-6);
        // At 4/30 % per second the 4 % are gone after 30 s. The extra 0.2 s covers the steps of
        // the tick, and the tempo must then be exactly 0.
        s.run(30.2);
        EXPECT_EQ(s.deck(1).tempoPercent(), 0.0);
        EXPECT_FALSE(A::glide(s.automix()));
    }
}

} // namespace
