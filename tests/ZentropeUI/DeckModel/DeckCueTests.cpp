// Deck model hot cues (sent to a recording library stand-in) and the slicer,
// on a 120 BPM grid (0.5 s beats) anchored at 0.1 s and a 60 s track.
#include "DeckTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <climits>

using namespace qf;
using namespace qf::test;

namespace {

using Range = ClosedRange<double>;

// The rig gives this ID to its track, and the tests expect it on the saves and deletes that reach
// the library.
constexpr std::int64_t kTrackID = 7;

// Builds a deck on the fake engine with a gridded track and a linked recording library. Member
// order matters: h is constructed first because deck and fake are references into it. The
// constructor clears the fake's records last, so a test's log holds only what its own calls
// caused.
struct CueRig {
    DeckHarness h;
    DeckViewModel& deck;
    FakeDeck& fake;
    FakeLibrary library;

    explicit CueRig(double playhead = 12.34, double seconds = 60) : deck(h.build()), fake(*h.fake) {
        fake.loadTrack(seconds);
        deck.track = trackRecord(kTrackID, 120, std::nullopt, 0.1);
        deck.duration = seconds;
        deck.library = &library;
        fake.playhead = playhead;
        fake.clearRecords();
    }
    // Puts a cue straight into the deck's map, replacing any cue in that slot, without passing
    // through the library. A test can therefore still expect saves to be empty afterwards.
    void store(HotCue cue) { deck.hotCues.modify([&](auto& cues) { cues.insert_or_assign(cue.slot, cue); }); }
    // Sets the playing state on both sides, since engine and deck each hold their own flag. No
    // play call is made, so the log stays empty.
    void play() {
        fake.playing = true;
        deck.isPlaying = true;
    }
    const FakeLibrary::SavedCue& lastSave() const { return library.saves.back(); }
};

} // namespace

// With quantize on, the cue goes to the nearest beat: (12.34 - 0.1) / 0.5 = 24.48 rounds to beat
// 24, at 12.1 s. With it off, the playhead is stored as it is. The new cue takes its slot number
// as its colour index.
TEST(DeckCues, AnEmptyPadStoresACueWithoutMoving) {
    struct Row {
        bool quantize;
        double position;
    };
    for (const Row& row : {Row{true, 12.1}, Row{false, 12.34}}) {
        CueRig r;
        r.deck.quantize = row.quantize;
        r.deck.hotCuePressed(3);
        ASSERT_EQ(r.library.saves.size(), 1u);
        const auto& saved = r.lastSave();
        EXPECT_EQ(saved.cue, HotCue(3, row.position, 3, "", std::nullopt)) << row.position;
        EXPECT_NEAR(saved.cue.position, row.position, 1e-9);
        EXPECT_EQ(saved.trackID, kTrackID);
        EXPECT_EQ(saved.actionName, "Set Hot Cue");
        EXPECT_TRUE(r.fake.log.empty()) << "no seek, no play";
        EXPECT_TRUE(r.deck.hotCues->empty()) << "cues come back only from the library";
    }
}

// An active loop wins over the playhead: the cue sits at the loop start, 10.1, not at 12.34. Its
// length is stored in beats, here 2 s / 0.5 s = 4.
TEST(DeckCues, AnEmptyPadSavesTheActiveLoop) {
    CueRig r;
    r.deck.loopRange = Range{10.1, 12.1};
    r.deck.loopActive = true;
    r.deck.hotCuePressed(0);
    ASSERT_EQ(r.library.saves.size(), 1u);
    EXPECT_EQ(r.lastSave().cue, HotCue(0, 10.1, 0, "", 4.0));
    EXPECT_EQ(r.lastSave().actionName, "Save Loop");

    CueRig fast; // a 1 s loop on a 128 BPM grid, to three decimals
    fast.deck.track = trackRecord(kTrackID, 128, std::nullopt, 0.1);
    fast.deck.loopRange = Range{20, 21};
    fast.deck.loopActive = true;
    fast.deck.hotCuePressed(1);
    // 1 s at 128 BPM is 128 / 60 = 2.13333 beats, stored as 2.133. The comparison is exact, so the
    // rounding itself is under test.
    EXPECT_EQ(*fast.lastSave().cue.loopBeats, 2.133);
}

// On a stopped deck there is no beat phase to keep, so the deck seeks to exactly 30 even though
// that lies between beats. The seek has to come before the play call, or the old position would be
// heard first.
TEST(DeckCues, APlainCueSeeksAndStartsAStoppedDeck) {
    CueRig r;
    r.store(HotCue(2, 30));
    r.deck.hotCuePressed(2);
    EXPECT_EQ(r.fake.log, (std::vector<std::string>{"seek", "play"}));
    EXPECT_EQ(r.fake.seeks, std::vector<double>{30});
    EXPECT_TRUE(r.deck.isPlaying());
    EXPECT_TRUE(r.library.saves.empty());
}

// The playhead at 61.37 is 0.23 s before its nearest beat, 61.6. The jump is measured from that
// beat to the cue, 30 - 61.6 = -31.6, so playback lands at 29.77, again 0.23 s early. Sending a
// distance instead of a target keeps the beat running through the jump.
TEST(DeckCues, AQuantisedJumpKeepsTheBeatOffsetRelatively) {
    CueRig r(61.37, 120);
    r.play();
    r.store(HotCue(2, 30));
    r.deck.hotCuePressed(2);
    EXPECT_EQ(r.fake.log, std::vector<std::string>{"jump"}) << "no play call";
    ASSERT_EQ(r.fake.jumps.size(), 1u);
    EXPECT_NEAR(r.fake.jumps[0], -31.6, 1e-9);
    EXPECT_NEAR(r.fake.playhead, 29.77, 1e-9);

    CueRig plain(61.37, 120); // quantize off: an absolute seek to the cue
    plain.play();
    plain.deck.quantize = false;
    plain.store(HotCue(2, 30));
    plain.deck.hotCuePressed(2);
    EXPECT_EQ(plain.fake.seeks, std::vector<double>{30});
}

// Pressing the pad of the loop that is already running switches it off; with another loop running
// it starts the stored one. The stored loop spans 10.1 to 12.1. Edges that are 0.5 ms and 1.5 ms
// off still count as the same loop, while a start that is 3 ms off does not.
TEST(DeckCues, ASavedLoopExitsOnlyWhenItIsThisVeryLoop) {
    struct Row {
        double lower, upper;
        bool exits;
    };
    for (const Row& row : {Row{10.1005, 12.1015, true}, Row{10.103, 12.1, false}}) {
        CueRig r;
        r.play();
        r.store(HotCue(0, 10.1, 0, "", 4.0));
        r.deck.loopRange = Range{row.lower, row.upper};
        r.deck.loopActive = true;
        r.deck.hotCuePressed(0);
        if (row.exits) {
            EXPECT_EQ(r.fake.log, std::vector<std::string>{"setLoopActive"}) << row.lower;
            EXPECT_FALSE(r.deck.loopActive());
        } else {
            ASSERT_FALSE(r.fake.loops.empty()) << row.lower;
            EXPECT_EQ(r.fake.loops.back(), (FakeDeck::Loop{{10.1, 12.1}, true}));
            EXPECT_EQ(r.deck.loopRange(), (Range{10.1, 12.1}));
        }
    }
}

// The beat offset is kept only if the landing point falls inside the loop. 61.7 is 0.1 s after
// beat 61.6 and lands at 10.2, inside. 61.37 is 0.23 s early and would land at 9.87, before the
// loop, so the deck seeks to 10.1 instead.
TEST(DeckCues, ASavedLoopJumpsInsideItOrToItsStart) {
    struct Row {
        double playhead;
        bool jumps;
        double lands;
    };
    for (const Row& row : {Row{61.7, true, 10.2}, Row{61.37, false, 10.1}}) {
        CueRig r(row.playhead, 120);
        r.play();
        r.deck.loopLength = 8;
        r.store(HotCue(0, 10.1, 0, "", 4.0));
        r.deck.hotCuePressed(0);
        EXPECT_EQ(r.fake.count("jump"), row.jumps ? 1 : 0) << row.playhead;
        if (!row.jumps) {
            EXPECT_EQ(r.fake.seeks, std::vector<double>{10.1});
        }
        EXPECT_NEAR(r.fake.playhead, row.lands, 1e-9) << row.playhead;
        EXPECT_EQ(r.deck.loopRange(), (Range{10.1, 12.1}));
        EXPECT_TRUE(r.deck.loopActive());
        EXPECT_EQ(r.fake.loops.back(), (FakeDeck::Loop{{10.1, 12.1}, true}));
        // Starting the saved loop also moves the deck's loop length from 8 to the cue's 4 beats.
        EXPECT_EQ(r.deck.loopLength(), 4);
    }

    // A 3 beat loop leaves the deck's loop length at 8, unlike the 4 beat loop above.
    CueRig three;
    three.play();
    three.store(HotCue(0, 10.1, 0, "", 3.0));
    three.deck.loopLength = 8;
    three.deck.hotCuePressed(0);
    EXPECT_EQ(three.deck.loopLength(), 8);

    CueRig halved; // editing the loop afterwards leaves the stored cue alone
    halved.play();
    halved.store(HotCue(0, 10.1, 0, "", 4.0));
    halved.deck.hotCuePressed(0);
    halved.deck.halveLoop();
    EXPECT_TRUE(halved.library.saves.empty());
    EXPECT_EQ(halved.deck.hotCues().at(0).loopBeats, 4.0);
}

// Each edit sends a whole cue with one thing changed, so the other fields must survive. The
// library does not report back here, so the deck's own cues never change between steps: every edit
// starts again from the two cues stored at the top.
TEST(DeckCues, EditsCopyTheStoredCueAndNameTheirStep) {
    CueRig r;
    r.deck.loopLength = 8;
    r.store(HotCue(1, 20, 5, "Intro"));
    r.store(HotCue(2, 30, 2, "", 4.0));

    r.deck.toggleHotCueLoop(1);
    EXPECT_EQ(r.lastSave().cue, HotCue(1, 20, 5, "Intro", 8.0));
    EXPECT_EQ(r.lastSave().actionName, "Make Saved Loop");
    r.deck.toggleHotCueLoop(2);
    EXPECT_EQ(r.lastSave().cue, HotCue(2, 30, 2, ""));
    EXPECT_EQ(r.lastSave().actionName, "Make Plain Cue");

    // Cue 2 still has its 4 beats in the deck although the step before sent it as plain, which is
    // why its length can be changed here.
    r.deck.setHotCueLoopLength(2);
    EXPECT_EQ(r.lastSave().cue, HotCue(2, 30, 2, "", 8.0));
    EXPECT_EQ(r.lastSave().actionName, "Change Loop Length");
    const auto before = r.library.saves.size();
    r.deck.setHotCueLoopLength(1); // a plain cue
    EXPECT_EQ(r.library.saves.size(), before);

    // Whitespace is trimmed at both ends, and a name of nothing but spaces becomes an empty label.
    r.deck.renameHotCue(1, "  Drop \t\n");
    EXPECT_EQ(r.lastSave().cue.label, "Drop");
    EXPECT_EQ(r.lastSave().actionName, "Rename Hot Cue");
    r.deck.renameHotCue(1, "   ");
    EXPECT_EQ(r.lastSave().cue.label, "");
    r.deck.renameHotCue(1, QString::fromUtf8("Café"));
    // The label is held as UTF-8, so the accented letter is the two bytes C3 A9.
    EXPECT_EQ(r.lastSave().cue.label, "Caf\xC3\xA9");

    r.deck.recolorHotCue(1, 11);
    EXPECT_EQ(r.lastSave().cue.colorIndex, 11);
    EXPECT_EQ(r.lastSave().actionName, "Change Cue Color");

    r.deck.deleteHotCue(2);
    ASSERT_EQ(r.library.deletes.size(), 1u);
    EXPECT_EQ(r.library.deletes[0].slot, 2);
    EXPECT_EQ(r.library.deletes[0].trackID, kTrackID);
    r.deck.deleteHotCue(4); // empty slot
    EXPECT_EQ(r.library.deletes.size(), 1u);

    // Without a grid a cue cannot become a loop or change its length.
    CueRig live;
    // A tempo without an anchor gives no beat grid, so beats cannot be turned into seconds.
    live.deck.track = trackRecord(kTrackID, 120);
    live.store(HotCue(1, 20));
    live.store(HotCue(2, 30, 2, "", 4.0));
    live.deck.toggleHotCueLoop(1);
    live.deck.setHotCueLoopLength(2);
    EXPECT_TRUE(live.library.saves.empty());
    // A saved loop plays as a plain cue.
    live.deck.hotCuePressed(2);
    EXPECT_EQ(live.fake.log, (std::vector<std::string>{"seek", "play"}));
}

// Slots 8 and -1 lie next to the range of pads, and the int extremes would show up any index
// arithmetic done before the range check.
TEST(DeckCues, BadSlotsNoLinkOrNoTrackDoNothing) {
    CueRig r;
    r.store(HotCue(1, 20));
    for (int slot : {8, -1, INT_MAX, INT_MIN}) {
        r.deck.hotCuePressed(slot);
        r.deck.deleteHotCue(slot);
        r.deck.toggleHotCueLoop(slot);
        r.deck.setHotCueLoopLength(slot);
        r.deck.renameHotCue(slot, "x");
        r.deck.recolorHotCue(slot, 1);
    }
    EXPECT_TRUE(r.library.saves.empty());
    EXPECT_TRUE(r.library.deletes.empty());
    EXPECT_TRUE(r.fake.log.empty());

    // With the link null, the calls have to return without using it, both for an empty pad and for
    // a stored cue.
    CueRig unlinked;
    unlinked.deck.library = nullptr;
    unlinked.store(HotCue(1, 20));
    unlinked.deck.hotCuePressed(3);
    unlinked.deck.renameHotCue(1, "x");
    unlinked.deck.deleteHotCue(1);
    EXPECT_TRUE(unlinked.library.saves.empty());
    EXPECT_TRUE(unlinked.library.deletes.empty());

    CueRig empty;
    empty.deck.track = std::nullopt;
    // Records are cleared after the track is taken away, so that only the pad presses are judged.
    // Slot 1 still holds a cue, yet pressing it must not seek.
    empty.fake.clearRecords();
    empty.store(HotCue(1, 20));
    empty.deck.hotCuePressed(1);
    empty.deck.hotCuePressed(3);
    EXPECT_TRUE(empty.library.saves.empty());
    EXPECT_TRUE(empty.fake.log.empty());
}

// ---- slicer ----

TEST(DeckSlicer, TheWindowTilesTheGridAndTheCurrentSliceFollowsThePage) {
    CueRig r(10.37);
    EXPECT_EQ(r.deck.slicerWindow(10.37), (Range{8.1, 12.1}));
    r.deck.pollOnce();
    EXPECT_EQ(r.deck.currentSlice(), std::nullopt) << "not the slicer page";
    r.deck.padMode = DeckViewModel::PadMode::slicer;
    r.deck.pollOnce();
    EXPECT_EQ(r.deck.currentSlice(), 4);
    QSignalSpy announced(&r.deck, &ObservableObject::willChange);
    r.deck.pollOnce();
    EXPECT_EQ(announced.count(), 0) << "the same slice is not assigned again";
    r.deck.padMode = DeckViewModel::PadMode::roll;
    r.deck.pollOnce();
    EXPECT_EQ(r.deck.currentSlice(), std::nullopt);

    CueRig live(10.37);
    live.deck.track = trackRecord(kTrackID, 120);
    EXPECT_EQ(live.deck.slicerWindow(10.37), std::nullopt);
}

// Pad n plays from 8.1 + n * 0.5, so pad 5 covers 10.6 to 11.1 and pad 2 covers 9.1 to 9.6. A
// second pad ends the first slice through endRoll before it starts its own, and a release with
// nothing held sends nothing.
TEST(DeckSlicer, PadsPlayTheirSliceWhileHeld) {
    CueRig r(10.37);
    r.play();
    r.deck.beginSlice(5);
    EXPECT_EQ(r.fake.slices, (std::vector<Range>{{10.6, 11.1}}));
    EXPECT_EQ(r.deck.heldSlice(), 5);
    r.deck.beginSlice(2);
    EXPECT_EQ(r.fake.log, (std::vector<std::string>{"beginSlice", "endRoll", "beginSlice"}));
    EXPECT_EQ(r.fake.slices.back(), (Range{9.1, 9.6}));
    r.deck.endSlice();
    EXPECT_EQ(r.fake.rollEnds, 2);
    EXPECT_EQ(r.deck.heldSlice(), std::nullopt);
    r.deck.endSlice();
    EXPECT_EQ(r.fake.rollEnds, 2);

    CueRig rolling(10.37); // a slice over a held roll ends it first and keeps activeRoll
    rolling.play();
    rolling.deck.beginRoll(1);
    rolling.fake.clearRecords();
    rolling.deck.beginSlice(5);
    EXPECT_EQ(rolling.fake.log, (std::vector<std::string>{"endRoll", "beginSlice"}));
    EXPECT_EQ(rolling.deck.activeRoll(), 1.0);

    // A stopped deck only moves to the start of the slice and holds nothing, so there is nothing
    // for a later release to end.
    CueRig stopped(10.37);
    stopped.deck.beginSlice(5);
    EXPECT_EQ(stopped.fake.log, std::vector<std::string>{"seek"});
    EXPECT_EQ(stopped.fake.seeks, std::vector<double>{10.6});
    EXPECT_EQ(stopped.deck.heldSlice(), std::nullopt);

    // The window holding 58.5 starts at 56.1, which puts pad 7 at 56.1 + 3.5 = 59.6. Pads 8 and -1
    // do not exist.
    CueRig shortTrack(58.5, 59.5); // pad 7 starts at 59.6, past the end
    shortTrack.play();
    shortTrack.deck.beginSlice(7);
    shortTrack.deck.beginSlice(8);
    shortTrack.deck.beginSlice(-1);
    EXPECT_TRUE(shortTrack.fake.log.empty());
    EXPECT_EQ(shortTrack.deck.heldSlice(), std::nullopt);
}

// Steps stop at the ends of the range, 4 and 32, even for the int extremes, so the index sum must
// not overflow. A length that is not one of the choices counts as 8: from 3, one step up gives 16.
TEST(DeckSlicer, SteppingTheSlicerLength) {
    struct Row {
        double from;
        int steps;
        double to;
    };
    const Row rows[] = {{8, 1, 16}, {32, 1, 32}, {8, -5, 4}, {3, 1, 16}, {8, INT_MAX, 32}, {8, INT_MIN, 4}};
    for (const Row& row : rows) {
        CueRig r;
        r.deck.slicerBeats = row.from;
        r.deck.stepSlicerLength(row.steps);
        EXPECT_EQ(r.deck.slicerBeats(), row.to) << row.from << " by " << row.steps;
        EXPECT_TRUE(r.fake.log.empty());
    }
}
