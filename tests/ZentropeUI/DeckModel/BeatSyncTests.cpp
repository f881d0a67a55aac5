// Beat sync over two deck models on recording fakes. Deck A is index 0, B is
// index 1; tracks are 300 s long with 4-beat grids anchored at 0.1 s unless a
// test says otherwise.
#include "DeckTestSupport.h"

#include "Tasks/Clock.h"
#include "ZentropeUI/DeckModel/BeatSync.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>
#include <limits>

using namespace qf;
using namespace qf::test;

namespace {

// Common setup for the tests: two decks on fakes, the published master index, and the `BeatSync`
// that gets both. `sync` is declared last, so it is built after the decks and the master it works
// on and destroyed before them. Tests set up tracks with `give`, drive `sync` directly or through
// a deck, then read `flags()`, `master` and the calls recorded on the fakes.
struct SyncRig {
    ManualUptime uptime{500};
    DeckHarness a{0}, b{1};
    ObservableObject owner;
    Published<std::optional<int>> master{&owner, std::nullopt};
    std::vector<QString> notices;
    std::unique_ptr<BeatSync> sync;

    // The decks must be built before `attach` takes their raw pointers, and the order in that list
    // is the index later passed to `toggleSync` and the rest. The notice callback captures `this`,
    // so a rig must stay where it was constructed.
    SyncRig() {
        a.build();
        b.build();
        sync = std::make_unique<BeatSync>(master, [this](const QString& t) { notices.push_back(t); });
        sync->attach({a.deck.get(), b.deck.get()});
        sync->wireHooks();
    }
    DeckViewModel& A() { return *a.deck; }
    DeckViewModel& B() { return *b.deck; }
    FakeDeck& fakeA() { return *a.fake; }
    FakeDeck& fakeB() { return *b.fake; }

    // Puts a track on a deck without going through `BeatSync`. The playhead is written straight
    // into the fake, so placing it adds no seek to the records, and it is set before `play()` so
    // that playback starts from there. Passing no `bpm` or no `anchor` gives a record lacking that
    // value.
    static void give(DeckHarness& h, std::optional<double> bpm, double at = 10, bool playing = false,
                     std::optional<double> anchor = 0.1) {
        h.fake->loadTrack(300);
        h.deck->track = trackRecord(h.fake->index() + 1, bpm, std::nullopt, anchor);
        h.deck->duration = 300;
        h.fake->playhead = at;
        if (playing) h.deck->play();
    }
    // Drops what setup recorded, so that later counts cover just the step under test.
    void clear() {
        fakeA().clearRecords();
        fakeB().clearRecords();
    }
    // Flags of both decks as text, for compact checks: "AsM Bs-" = A synced
    // master, B synced follower.
    std::string flags() {
        std::string s;
        for (DeckViewModel* d : {a.deck.get(), b.deck.get()}) {
            if (!s.empty()) s += ' ';
            s += d->label.toStdString();
            s += d->syncEnabled() ? 's' : '-';
            s += d->isSyncMaster() ? 'M' : '-';
        }
        return s;
    }
};

TEST(BeatSync, ADeckAloneBecomesMasterWithoutATempoChange) {
    SyncRig r;
    SyncRig::give(r.a, 120);
    r.clear();
    // B has no track and so cannot be elected, which leaves A to lead itself. With nothing to
    // follow, its tempo must not be touched.
    r.sync->toggleSync(0);
    EXPECT_EQ(r.flags(), "AsM B--");
    EXPECT_EQ(r.master(), 0);
    EXPECT_TRUE(r.notices.empty());
    EXPECT_TRUE(r.fakeA().tempoRatios.empty());
    EXPECT_EQ(r.A().tempoPercent(), 0);
}

TEST(BeatSync, AStoppedDeckWithAGridIsElectedMaster) {
    SyncRig r;
    // At 120 BPM a beat lasts 0.5 s, so with the anchor at 0.1 s A stands at beat (10.3 - 0.1) /
    // 0.5 = 20.4, while B stands on beat 100 exactly. Beat 20 of A lies at 10.1 s.
    SyncRig::give(r.a, 120, 10.3, /*playing*/ true);
    SyncRig::give(r.b, 120, 50.1); // stopped, on a beat
    r.clear();
    r.sync->toggleSync(0);
    EXPECT_EQ(r.flags(), "As- BsM");
    EXPECT_EQ(r.master(), 1);
    // A plays, so it jumps into phase at once: 10.3 is 0.4 beats late -> 10.1.
    // The jump is relative, so the engine's seek fade costs it no phase.
    EXPECT_TRUE(r.fakeA().seeks.empty());
    ASSERT_EQ(r.fakeA().jumps.size(), 1u);
    EXPECT_NEAR(r.fakeA().jumps[0], -0.2, 1e-9);
    EXPECT_NEAR(r.sync->alignedTime(0).value(), r.fakeA().playhead, 1e-9) << "in phase now";

    // A stopped follower is not moved; it starts in phase when played.
    SyncRig s;
    SyncRig::give(s.a, 120, 10.3);
    SyncRig::give(s.b, 120, 50.1);
    s.clear();
    s.sync->toggleSync(0);
    EXPECT_TRUE(s.fakeA().seeks.empty());
    // A start from standstill uses an absolute seek instead of a relative jump. The seek has to
    // come before the play call, or the first moments would sound out of phase; the check on the
    // last log entry holds that order.
    s.A().play();
    ASSERT_EQ(s.fakeA().seeks.size(), 1u);
    EXPECT_NEAR(s.fakeA().seeks[0], 10.1, 1e-9);
    EXPECT_EQ(s.fakeA().log.back(), "play");
}

TEST(BeatSync, FollowersMatchTheHeardTempoAtHalfEqualOrDouble) {
    struct Row {
        const char* name;
        double follower, master, masterPercent;
        double percent;
        TempoRange range;
    };
    // In the first row the master is heard at 120 * 1.05 = 126 BPM, so the follower needs 126 /
    // 128 - 1 = -1.5625 %. A needed change of 24 % is beyond ±16, and 12.7 % is beyond ±8, so
    // those rows expect a wider range. In the last row 140 is taken at half, which is 70 and needs
    // no change.
    const Row rows[] = {
        {"128 to 120 at +5 %", 128, 120, 5, -1.5625, TempoRange::eight},
        {"100 to 124 widens to ±50", 100, 124, 0, 24, TempoRange::fifty},
        {"110 to 124 widens to ±16", 110, 124, 0, (124.0 / 110 - 1) * 100, TempoRange::sixteen},
        {"70 to 140 follows at half", 70, 140, 0, 0, TempoRange::eight},
    };
    for (const Row& row : rows) {
        SyncRig r;
        SyncRig::give(r.a, row.master);
        SyncRig::give(r.b, row.follower);
        // Set before sync is switched on, so the match has to use the tempo the master is heard at
        // and not the BPM stored with its track.
        r.A().setTempo(row.masterPercent);
        r.sync->toggleSync(1); // A, the first other deck with a grid, is master
        EXPECT_EQ(r.flags(), "AsM Bs-") << row.name;
        EXPECT_NEAR(r.B().tempoPercent(), row.percent, 1e-9) << row.name;
        EXPECT_EQ(r.B().tempoRange(), row.range) << row.name;
    }
    // The range is never narrowed.
    SyncRig r;
    SyncRig::give(r.a, 120);
    SyncRig::give(r.b, 122);
    // Going from 122 to 120 needs about -1.6 %, which a smaller range would hold, yet the range
    // already chosen on the deck must survive.
    r.B().tempoRange = TempoRange::fifty;
    r.sync->toggleSync(1);
    EXPECT_EQ(r.B().tempoRange(), TempoRange::fifty);
}

TEST(BeatSync, PhaseErrorsOutsideTheDeadBandAreBentAwayWithinLimits) {
    struct Row {
        const char* name;
        double offsetBeats; // follower ahead of the master
        double bend;
    };
    // The bend is the error in seconds divided by 0.5, with the opposite sign, held within ±0.03.
    // At 120 BPM 0.005 beats are 0.0025 s, giving -0.005. An error of 0.1 beats would give -0.1
    // and is cut to -0.03.
    const Row rows[] = {
        {"0.003 beats: dead band", 0.003, 0},
        {"0.005 beats", 0.005, -0.005 * 60 / (120 * 0.5)},
        {"0.1 beats: limited", 0.1, -0.03},
        {"0.1 beats behind: limited", -0.1, 0.03},
    };
    for (const Row& row : rows) {
        SyncRig r;
        // Both decks start from whole beats, A on 40 and B on 80, so `offsetBeats` is the entire
        // phase error.
        SyncRig::give(r.a, 120, 20.1, true);
        SyncRig::give(r.b, 120, 40.1 + row.offsetBeats * 0.5, true);
        r.sync->toggleSync(1);
        r.fakeB().playhead = 40.1 + row.offsetBeats * 0.5; // undo the jump into phase
        r.clear();
        r.sync->tick();
        EXPECT_NEAR(r.B().syncBend, row.bend, 1e-9) << row.name;
        // A bend that stays at zero must not reach the engine at all, so the dead band row expects
        // no call instead of a call with 0.
        EXPECT_EQ(r.fakeB().bends.size(), row.bend == 0 ? 0u : 1u) << row.name;
    }
    // The pure rule, at other tempos.
    EXPECT_EQ(BeatSync::correction(0.0039, 128), 0);
    // At 60 BPM 0.01 beats are 0.01 s, and divided by 0.5 that gives -0.02, still inside the
    // limit. An error that is not a number must give no bend, since it would otherwise pass into
    // the playback rate.
    EXPECT_NEAR(BeatSync::correction(0.01, 60), -0.02, 1e-12);
    EXPECT_EQ(BeatSync::correction(std::numeric_limits<double>::quiet_NaN(), 120), 0);
}

TEST(BeatSync, AScratchedOrStoppedFollowerOrStoppedMasterIsBackAtZeroBendInOneTick) {
    struct Row {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing and get the
        // rig of their row as an argument.
        void (*change)(SyncRig&);
    };
    const Row rows[] = {
        {"follower scratched", [](SyncRig& r) { r.B().isScratching = true; }},
        {"follower stopped", [](SyncRig& r) { r.B().pause(); }},
        {"master stopped", [](SyncRig& r) { r.A().pause(); }},
        {"master lost its grid", [](SyncRig& r) { r.A().track = std::nullopt; }},
        {"follower lost its BPM", [](SyncRig& r) { r.B().track = trackRecord(2); }},
    };
    for (const Row& row : rows) {
        SyncRig r;
        SyncRig::give(r.a, 120, 20.1, true);
        SyncRig::give(r.b, 120, 40.2, true);
        r.sync->toggleSync(1);
        r.fakeB().playhead = 40.2; // 0.2 beats ahead
        // B is 0.1 s ahead, so the bend sits at its limit of -0.03. Each row therefore starts from
        // a bend that really has to be taken back.
        r.sync->tick();
        ASSERT_EQ(r.B().syncBend, -0.03) << row.name;
        row.change(r);
        r.sync->tick();
        EXPECT_EQ(r.B().syncBend, 0) << row.name;
        // The model and the engine are checked separately: if only the model went to zero, the
        // deck would go on playing at the bent rate.
        EXPECT_EQ(r.fakeB().bends.back(), 0) << row.name;
    }
}

TEST(BeatSync, SwitchingOffTheMasterOfTwoEndsSyncAndAFollowerLeavesAlone) {
    SyncRig r;
    SyncRig::give(r.a, 120);
    SyncRig::give(r.b, 124);
    r.sync->toggleSync(1);
    ASSERT_EQ(r.flags(), "AsM Bs-");
    // Without its master the one remaining follower has nothing to follow, so both flags and the
    // published index are cleared together.
    r.sync->toggleSync(0);
    EXPECT_EQ(r.flags(), "A-- B--");
    EXPECT_EQ(r.master(), std::nullopt);

    r.sync->toggleSync(1);
    // The decks are stopped here, so a bend is written by hand to stand in for a correction under
    // way. Leaving sync must take it back, while A stays master with no follower.
    r.B().writeSyncBend(0.02);
    r.sync->toggleSync(1);
    EXPECT_EQ(r.flags(), "AsM B--");
    EXPECT_EQ(r.master(), 0);
    EXPECT_EQ(r.B().syncBend, 0);
}

TEST(BeatSync, AManualTempoMoveDropsAFollowerButNotTheMaster) {
    SyncRig r;
    SyncRig::give(r.a, 120);
    SyncRig::give(r.b, 124);
    r.sync->toggleSync(1);

    // The fader at 0.5 gives +4 %, so A is heard at 120 * 1.04 = 124.8 BPM, the value B has to
    // reach.
    r.A().faderPosition().set(0.5); // master +4 %
    EXPECT_EQ(r.flags(), "AsM Bs-");
    r.sync->tick();
    EXPECT_NEAR(r.B().effectiveBPM().value(), 124.8, 1e-9) << "the follower follows at the next tick";

    // The same kind of manual change on the follower contradicts the match, so B leaves sync and A
    // keeps its role.
    r.B().nudgeTempo(true);
    EXPECT_EQ(r.flags(), "AsM B--");
}

TEST(BeatSync, AFollowerOnABridgeLeavesSyncAQuarterBeatBeforeTheRamp) {
    SyncRig r;
    SyncRig::give(r.a, 120);
    // B is set up by hand because `give` has no way to pass a tempo map.
    r.b.fake->loadTrack(300);
    LibraryTrack bridge = trackRecord(2, 120);
    bridge.tempoMap = TempoMap(120, 128, 32, 16, 32, 4, 0.1);
    r.B().track = bridge;
    r.B().duration = 300;
    r.sync->toggleSync(1);
    ASSERT_EQ(r.flags(), "AsM Bs-");

    // The ramp begins at beat 32, so the limit is beat 31.75. Beat 31.7 (15.95 s) is still in
    // sync, and beat 31.75 (15.975 s) is already out, which makes the limit itself part of
    // leaving.
    r.fakeB().playhead = 0.1 + 31.7 * 0.5;
    r.sync->tick();
    EXPECT_EQ(r.flags(), "AsM Bs-");
    r.fakeB().playhead = 0.1 + 31.75 * 0.5;
    r.sync->tick();
    EXPECT_EQ(r.flags(), "AsM B--");
}

TEST(BeatSync, ADeckWithoutAGridIsRefusedWithANotice) {
    struct Row {
        const char* name;
        std::optional<LibraryTrack> track;
        const char* notice;
    };
    // The two BPM values lie on either side of 127.5 to pin the rounding in the notice: 127.6 is
    // shown as 128 and 127.4 as 127.
    LibraryTrack live = trackRecord(1, 127.6); // a BPM but no grid: a live recording
    LibraryTrack live2 = trackRecord(1, 127.4);
    const Row rows[] = {
        {"live recording", live,
         "Deck A is a live recording (~128 BPM) whose tempo drifts, so it has no beat grid to sync. Beatmatch it "
         "by ear with the tempo fader, or tap the tempo to set a grid from here."},
        {"live recording, rounded down", live2,
         "Deck A is a live recording (~127 BPM) whose tempo drifts, so it has no beat grid to sync. Beatmatch it "
         "by ear with the tempo fader, or tap the tempo to set a grid from here."},
        {"unanalysed", trackRecord(1),
         "Deck A needs a BPM before it can sync. Wait for analysis or tap the tempo."},
        {"no track", std::nullopt, "Deck A needs a BPM before it can sync. Wait for analysis or tap the tempo."},
    };
    for (const Row& row : rows) {
        SyncRig r;
        // B could serve as master, so the refusal must come from A alone. It also has to come
        // before any election, since no master may be left published.
        SyncRig::give(r.b, 120);
        r.A().track = row.track;
        r.sync->toggleSync(0);
        ASSERT_EQ(r.notices.size(), 1u) << row.name;
        EXPECT_EQ(r.notices[0].toStdString(), row.notice) << row.name;
        EXPECT_EQ(r.flags(), "A-- B--") << row.name;
        EXPECT_EQ(r.master(), std::nullopt) << row.name;
    }
}

TEST(BeatSync, AutomixAlignSeeksOnlyWhenMoreThanTwoMillisecondsOff) {
    // One value lies on each side of the 2 ms limit: 1 ms is left alone, 3 ms is corrected.
    for (const double off : {0.001, 0.003}) {
        SyncRig r;
        SyncRig::give(r.a, 120, 20.1, true);
        // At 30 s B is between beats, so a link that also aligned phase would show up as a jump or
        // a seek.
        SyncRig::give(r.b, 124, 30, true);
        r.sync->automixLink(0, 1);
        EXPECT_EQ(r.flags(), "AsM Bs-");
        EXPECT_TRUE(r.fakeB().seeks.empty() && r.fakeB().jumps.empty()) << "a link matches tempo only";
        EXPECT_NEAR(r.B().effectiveBPM().value(), 120, 1e-9);
        // A beat of B lasts 60 / 124 s in its own track time, whatever its playback rate, so this
        // is beat 20 plus `off`. A stands on beat 40, and the expected jump is therefore exactly
        // `-off`.
        r.fakeB().playhead = 0.1 + 60.0 / 124 * 20 + off; // 20 beats and `off` seconds
        r.clear();
        r.sync->automixAlign(1);
        EXPECT_EQ(r.fakeB().jumps.size(), off > 0.002 ? 1u : 0u) << off;
        if (off > 0.002) EXPECT_NEAR(r.fakeB().jumps[0], -off, 1e-9);
    }
}

TEST(BeatSync, AnAutomixLinkStartsOverWithTheNewMaster) {
    SyncRig r;
    SyncRig::give(r.a, 120, 20.1, true);
    SyncRig::give(r.b, 124, 30.3, true);
    // A now follows at 124 / 120 - 1, about +3.33 %. Moving its playhead afterwards creates the
    // phase error that makes the tick bend it.
    r.sync->toggleSync(0); // B master, A follows with a bend
    r.fakeA().playhead = 20.2;
    r.sync->tick();
    ASSERT_NE(r.A().syncBend, 0);
    // The spy is created after the first sync, so it counts just the changes of `master` made by
    // the link.
    QSignalSpy published(&r.owner, &ObservableObject::willChange);
    r.sync->automixLink(0, 1);
    EXPECT_EQ(published.count(), 2) << "emptied, then the new master";
    EXPECT_EQ(r.master(), 0);
    EXPECT_EQ(r.flags(), "AsM Bs-");
    // A master with a leftover bend would pull its followers off tempo, so the old correction must
    // end with the change of roles.
    EXPECT_EQ(r.A().syncBend, 0);
    // A keeps the fader it followed B with, and B now matches what A plays.
    EXPECT_NEAR(r.A().tempoPercent(), (124.0 / 120 - 1) * 100, 1e-9);
    EXPECT_NEAR(r.B().effectiveBPM().value(), r.A().effectiveBPM().value(), 1e-9);
    EXPECT_TRUE(r.fakeB().jumps.empty() && r.fakeB().seeks.empty());
}

TEST(BeatSync, ALockedFollowerCostsNoEngineCallAndPublishesNothing) {
    SyncRig r;
    SyncRig::give(r.a, 120, 20.1, true);
    SyncRig::give(r.b, 128, 40.1, true);
    r.A().setTempo(5);
    r.sync->toggleSync(1);
    r.sync->tick();
    // The follower's match moves by 0.0003 * 120 / 128, about 0.00028 points. A change this small
    // must not cause a tempo call on every tick.
    r.A().setTempo(5.0003); // moves the follower's match by under 0.0005 points
    r.clear();
    QSignalSpy announcedA(&r.A(), &ObservableObject::willChange);
    QSignalSpy announcedB(&r.B(), &ObservableObject::willChange);
    for (int i = 0; i < 30; ++i) {
        // Both play on for 33 ms, at their rates.
        r.fakeA().playhead += 0.033 * 1.05;
        r.fakeB().playhead += 0.033 * 126 / 128; // as many beats as A
        r.sync->tick();
    }
    // The text after `<<` is evaluated only on failure, when the log has an entry, so `front()` is
    // not called on an empty log.
    EXPECT_TRUE(r.fakeB().log.empty()) << r.fakeB().log.front();
    EXPECT_TRUE(r.fakeA().log.empty());
    EXPECT_EQ(announcedA.count(), 0);
    EXPECT_EQ(announcedB.count(), 0);
}

TEST(BeatSync, IndicesThatNameNoDeckAreIgnored) {
    SyncRig r;
    SyncRig::give(r.a, 120);
    SyncRig::give(r.b, 120);
    // 2 is the first index past the two decks, and the negative values would slip through a check
    // of the upper bound alone.
    for (const int bad : {5, 2, -1, std::numeric_limits<int>::min()}) {
        r.sync->toggleSync(bad);
        r.sync->disableSync(bad);
        r.sync->manualTempoChanged(bad);
        // The link is tried with the bad index in either place, because one valid deck must not
        // end up half linked.
        r.sync->automixLink(bad, 0);
        r.sync->automixLink(0, bad);
        r.sync->automixAlign(bad);
        EXPECT_EQ(r.sync->alignedTime(bad), std::nullopt);
    }
    EXPECT_EQ(r.flags(), "A-- B--");
    EXPECT_EQ(r.master(), std::nullopt);
    EXPECT_TRUE(r.notices.empty());
}

TEST(BeatSync, TheDeckHooksGoQuietWhenSyncIsGone) {
    SyncRig r;
    SyncRig::give(r.a, 120, 20.1, true);
    SyncRig::give(r.b, 120, 40.3);
    r.sync->toggleSync(1);
    ASSERT_TRUE(r.B().alignedStartTime);
    // With no time given, the start is worked out from B's playhead: 40.3 s is beat 80.4, and with
    // A on beat 40 it moves back to beat 80 at 40.1 s.
    EXPECT_NEAR(r.B().alignedStartTime(std::nullopt).value(), 40.1, 1e-9);
    // The decks outlive `BeatSync` here and keep the hooks it installed, so those hooks must cope
    // with its absence.
    r.sync.reset();
    EXPECT_EQ(r.B().alignedStartTime(std::nullopt), std::nullopt);
    r.B().nudgeTempo(true); // no crash, nothing to tell
    // A nudge normally drops a follower, but with `BeatSync` gone nothing clears the flag.
    EXPECT_TRUE(r.B().syncEnabled());
}

// A hot cue on a stopped follower starts it in phase: one seek, to the cue's
// aligned time, then play. The master, or a deck without sync, goes to the cue.
TEST(BeatSync, AHotCueStartsAStoppedFollowerInPhaseWithOneSeek) {
    struct Row {
        const char* name;
        bool followerSynced;
        int pressOn; // deck index
        double seek;
    };
    // A stands at beat (20.225 - 0.1) / 0.5 = 40.25. The cue at 12.1 s is beat 24, so the synced
    // follower starts at beat 24.25, which is 12.225 s. The other two rows go to the cue itself.
    const Row rows[] = {
        {"follower", true, 1, 12.225},
        {"no sync", false, 1, 12.1},
        {"master", true, 0, 12.1},
    };
    for (const Row& row : rows) {
        SyncRig r;
        SyncRig::give(r.a, 120, 20.225, true);
        SyncRig::give(r.b, 120, 40);
        if (row.followerSynced) {
            r.sync->toggleSync(1);
        }
        DeckViewModel& deck = row.pressOn == 0 ? r.A() : r.B();
        FakeDeck& fake = row.pressOn == 0 ? r.fakeA() : r.fakeB();
        // A was started playing by the setup, but the press must find a stopped deck in every row.
        // It is paused after sync is set, so A is already master by then.
        if (row.pressOn == 0) deck.pause();
        deck.hotCues = DeckViewModel::HotCueMap{{0, HotCue(0, 12.1, HotCue::defaultColor(0), {})}};
        // Cleared just before the press, so the single seek and single play belong to the hot cue
        // and not to setup or sync.
        r.clear();
        deck.hotCuePressed(0);
        ASSERT_EQ(fake.seeks.size(), 1u) << row.name;
        EXPECT_NEAR(fake.seeks[0], row.seek, 1e-9) << row.name;
        EXPECT_EQ(fake.plays, 1) << row.name;
        EXPECT_TRUE(deck.isPlaying()) << row.name;
    }
}

} // namespace
