/*
 * Checks what one poll pass of the deck model reads from the engine, publishes to observers and
 * sends back. A test sets fields on a fake deck, runs passes, then reads the model or the calls
 * the fake recorded; one test fires the poll timer, the others call pollOnce() directly. The model
 * remembers things between passes, such as the last still playhead time, so the number and order
 * of passes matter. Where idle time counts, a manual uptime clock is installed before the model is
 * built.
 */
#include "DeckTestSupport.h"

#include "Tasks/Clock.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

using namespace qf;
using qf::test::DeckHarness;
using qf::test::trackRecord;
using Grid = qf::test::FakeDeck::Grid;
using Scratch = qf::test::FakeDeck::Scratch;

TEST(DeckPoll, RunsEvery33MillisecondsUntilTheModelGoes) {
    DeckHarness h;
    h.build();
    ASSERT_TRUE(h.poll->armed());
    EXPECT_EQ(h.poll->seconds, 0); // the first pass as soon as the main thread is free
    // Building may already have recorded calls. From here each pass sends the FX grid once, so its
    // count serves as a count of passes.
    h.fake->clearRecords();
    h.poll->fire();
    EXPECT_EQ(h.fake->count("setFXGrid"), 1);
    EXPECT_TRUE(h.poll->armed());
    // A pass arms the timer again for the next one; the zero delay is for the first pass only.
    EXPECT_DOUBLE_EQ(h.poll->seconds, 0.033);
    h.poll->fire();
    EXPECT_EQ(h.fake->count("setFXGrid"), 2);
    // Destroying the model must disarm the timer, or it would fire into an object that is gone.
    h.deck.reset();
    EXPECT_FALSE(h.poll->armed());
}

TEST(DeckPoll, PlayStateMirrorsTheEngine) {
    DeckHarness h;
    auto& deck = h.build();
    h.fake->loadTrack(60);
    h.fake->playing = true;
    deck.pollOnce();
    EXPECT_TRUE(deck.isPlaying());
    // The engine stops by itself at the end of the track.
    h.fake->playhead = 60;
    h.fake->playing = false;
    deck.pollOnce();
    EXPECT_FALSE(deck.isPlaying());

    // Attached after the pass that published the stop, so that it sees only the quiet one.
    QSignalSpy announced(&deck, &ObservableObject::willChange);
    deck.pollOnce(); // nothing moved: nothing published
    EXPECT_EQ(announced.count(), 0);
}

TEST(DeckPoll, FeedsTheMeterOnlyWhileTheFrameClockIsStopped) {
    DeckHarness h;
    auto& deck = h.build();
    h.fake->peak = 0.5f;
    deck.pollOnce();
    EXPECT_EQ(deck.meter.level(), 0.5f);
    EXPECT_EQ(h.fake->peakReads, 1);
    EXPECT_FALSE(deck.meter.isClipping());

    // While the frame clock runs, the poll must leave the peak alone: the read count stays at 1
    // and the meter keeps 0.5 although the fake now has 0.9.
    h.clock->setRunning(true);
    h.fake->peak = 0.9f;
    deck.pollOnce();
    EXPECT_EQ(h.fake->peakReads, 1); // the frame clock's hook reads it now
    EXPECT_EQ(deck.meter.level(), 0.5f);

    h.clock->setRunning(false);
    deck.pollOnce();
    EXPECT_EQ(h.fake->peakReads, 2);
    EXPECT_EQ(deck.meter.level(), 0.9f);
}

TEST(DeckPoll, SendsTheFXGridOnEveryPass) {
    DeckHarness h;
    auto& deck = h.build();
    deck.pollOnce();
    deck.pollOnce();
    // Without a track 120 BPM is sent, and the second pass repeats it although nothing changed.
    EXPECT_EQ(h.fake->grids, (std::vector<Grid>{{120, std::nullopt, std::nullopt}, {120, std::nullopt, std::nullopt}}));

    // A tag tempo but no grid: the tempo heard, no anchor or period.
    deck.track = trackRecord(1, std::nullopt, 100);
    deck.pollOnce();
    EXPECT_EQ(h.fake->grids.back(), (Grid{100, std::nullopt, std::nullopt}));

    deck.track = trackRecord(2, 128, std::nullopt, 0.1);
    deck.setTempo(5);
    deck.pollOnce();
    const Grid sent = h.fake->grids.back();
    // The tempo is the one heard, 128 * 1.05 = 134.4. The beat period below stays in track time,
    // 60 / 128 = 0.46875 s, and is not scaled by the 5 % change.
    EXPECT_DOUBLE_EQ(sent.bpm, 134.4);
    ASSERT_TRUE(sent.anchor && sent.beatPeriod);
    EXPECT_DOUBLE_EQ(*sent.anchor, 0.1);
    EXPECT_DOUBLE_EQ(*sent.beatPeriod, 0.46875);
}

TEST(DeckPoll, AStoppedPlayheadThatMovesBumpsTheVersionOnce) {
    DeckHarness h;
    auto& deck = h.build();
    h.fake->loadTrack(60);
    h.fake->playhead = 10;
    deck.pollOnce();
    EXPECT_EQ(deck.playheadVersion(), 1); // first sight of a stopped deck
    EXPECT_EQ(deck.lastStillTime, 10);
    deck.pollOnce();
    EXPECT_EQ(deck.playheadVersion(), 1);

    h.fake->playhead = 10.0004;
    // 0.4 ms from the remembered 10 s is too small to count as a move; the 1 ms below is enough,
    // and bumps the version once over two passes.
    deck.pollOnce();
    EXPECT_EQ(deck.playheadVersion(), 1);

    h.fake->playhead = 10.001;
    deck.pollOnce();
    deck.pollOnce();
    EXPECT_EQ(deck.playheadVersion(), 2);

    // A moving deck forgets the still time; stopping bumps once more.
    h.fake->playing = true;
    deck.pollOnce();
    // -1 stands for no still time.
    EXPECT_EQ(deck.lastStillTime, -1);
    EXPECT_EQ(deck.playheadVersion(), 2);
    h.fake->playing = false;
    deck.pollOnce();
    deck.pollOnce();
    // The playhead is where it was before the deck played, but the still time was forgotten, so
    // the first stopped pass counts as a new sight and the second does not.
    EXPECT_EQ(deck.playheadVersion(), 3);

    // Scratching counts as moving even with the engine stopped: the still time is forgotten and no
    // version is bumped, although the playhead jumped to 20 s.
    deck.isScratching = true;
    h.fake->playhead = 20;
    deck.pollOnce();
    EXPECT_EQ(deck.playheadVersion(), 3);
    EXPECT_EQ(deck.lastStillTime, -1);
}

TEST(DeckPoll, ARampingTrackPublishesItsTempoInTenthSteps) {
    DeckHarness h;
    auto& deck = h.build();
    h.fake->loadTrack(120);
    auto bridge = trackRecord(1);
    bridge.tempoMap = TempoMap(120, 128, 8, 64, 8, 4, 0.5);
    deck.track = bridge;
    h.fake->playing = true;
    deck.pollOnce();
    EXPECT_EQ(deck.rampBPM(), 120.0);

    QSignalSpy announced(&deck, &ObservableObject::willChange);
    std::vector<double> seen = {120.0};
    int passes = 0;
    for (double t = 0; t < 60; t += 0.033) {
        h.fake->playhead = t;
        const int before = int(announced.count());
        deck.pollOnce();
        ++passes;
        const bool published = announced.count() > before;
        // A pass announces a change exactly when rampBPM takes a new value, so observers are not
        // woken for tempo changes below a tenth.
        EXPECT_EQ(published, *deck.rampBPM() != seen.back()) << t;
        if (published) seen.push_back(*deck.rampBPM());
        EXPECT_DOUBLE_EQ(*deck.trackBPM(), bridge.tempoMap->bpm(t)); // the tempo follows the playhead
        EXPECT_EQ(deck.beatGrid(), bridge.tempoMap->localGrid(t));
    }
    // From 120 to 128 in steps of 0.1 makes 80 steps and 81 values, over about 1800 passes.
    ASSERT_EQ(seen.size(), 81u); // 120.0, 120.1 … 128.0
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], 120.0 + 0.1 * double(i), 1e-9);
    EXPECT_LT(seen.size(), std::size_t(passes));

    // A track without a map leaves the last value alone.
    deck.track = trackRecord(2, 124, std::nullopt, 0.0);
    deck.pollOnce();
    EXPECT_EQ(deck.rampBPM(), 128.0);
}

TEST(DeckPoll, AHeldStillPlatterIsSentRateZeroOnEveryPass) {
    // Both the last jog event and this clock start at 500 s, so the idle time is just what the
    // test advances.
    ManualUptime uptime(500);
    DeckHarness h;
    auto& deck = h.build();
    deck.isScratching = true;
    deck.lastJogEvent = 500;
    deck.pollOnce();
    uptime.advance(0.05);
    deck.pollOnce();
    EXPECT_TRUE(h.fake->scratches.empty());
    // 50 ms after the last jog event nothing is sent; at 61 ms the platter counts as held still.
    uptime.advance(0.011);
    deck.pollOnce();
    deck.pollOnce();
    deck.pollOnce();
    // Three passes make three sends: rate zero is repeated for as long as the platter is held, not
    // sent once.
    EXPECT_EQ(h.fake->scratches, (std::vector<Scratch>(3, Scratch{true, 0})));
    deck.isScratching = false;
    deck.pollOnce();
    EXPECT_EQ(h.fake->scratches.size(), 3u);
}

TEST(DeckPoll, AnIdleCDJBendFallsBackToTheSyncBend) {
    ManualUptime uptime(500);
    DeckHarness h;
    auto& deck = h.build();
    deck.jogBend = 0.03;
    deck.syncBend = 0.01;
    deck.lastJogEvent = 500;
    uptime.advance(0.05); // within the idle time
    deck.pollOnce();
    EXPECT_TRUE(h.fake->bends.empty());
    EXPECT_EQ(deck.jogBend, 0.03);
    uptime.advance(0.011);
    deck.pollOnce();
    // The jog bend is cleared when the sync bend is sent, so the next pass finds nothing to drop
    // and sends no second bend.
    EXPECT_EQ(deck.jogBend, 0);
    EXPECT_EQ(h.fake->bends, (std::vector<double>{0.01}));
    deck.pollOnce();
    EXPECT_EQ(h.fake->bends.size(), 1u);
    EXPECT_TRUE(h.fake->scratches.empty()); // the platter was not held
}

TEST(DeckPoll, NoSliceWithoutTheSlicerWindow) {
    DeckHarness h;
    auto& deck = h.build();
    h.fake->loadTrack(60);
    deck.track = trackRecord(1, 120, std::nullopt, 0.0);
    deck.padMode = DeckViewModel::PadMode::slicer;
    h.fake->playhead = 18.6;
    deck.pollOnce();
    // The window holds eight one-beat slices of 0.5 s: (18.6 - 16) / 0.5 = 5.2, so slice 5,
    // counted from 0.
    EXPECT_EQ(deck.currentSlice(), 5) << "the window 16-20 s";
    deck.track = trackRecord(1, 120); // a live tempo: no grid, no window
    deck.pollOnce();
    EXPECT_EQ(deck.currentSlice(), std::nullopt);
}

} // namespace
