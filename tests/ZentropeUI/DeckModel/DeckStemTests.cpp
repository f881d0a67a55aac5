// Deck model stem separation and stem mutes, on a FakeDeck with a separator
// double (DeckLoadRig.h).
#include "DeckLoadRig.h"

#include "Core/Log.h"
#include "Desktop/Modifiers.h"
#include "Tasks/Clock.h"

#include <gtest/gtest.h>

using namespace qf;
using namespace qf::test;

namespace {

using Kind = DeckViewModel::StemStatus::Kind;
using Levels = FakeDeck::StemLevels;
using StemStatus = DeckViewModel::StemStatus;

// Alt held for the life of the object.
struct AltHeld {
    AltHeld() { desktop::setAltQueryForTesting([] { return true; }); }
    // Without this the query that answers true would outlive the test and later ones would see Alt
    // held.
    ~AltHeld() { desktop::setAltQueryForTesting({}); }
};

// A deck whose stems are ready (with vocals unless mono); records cleared.
struct ReadyRig : DeckLoadRig {
    explicit ReadyRig(bool monoTrack = false) {
        // Tracks are told apart by their length in seconds, here and in gate keys such as
        // "stems:60". It has to be set before the load, which runs the separation.
        if (monoTrack) mono.insert(60);
        // EXPECT rather than ASSERT, as GoogleTest's ASSERT macros cannot be used in a
        // constructor.
        EXPECT_TRUE(loadFully(record(1, 60)));
        EXPECT_EQ(deck().stemStatus().kind, Kind::ready);
        fake().clearRecords();
    }
};

} // namespace

TEST(DeckStems, ACompletedLoadSeparatesAndAttachesTheStems) {
    log::TestSink sink;
    // Installed before the load, so the start of the separation is taken from it and the logged
    // time is just what the test advances.
    ManualWallClock clock(QDateTime(QDate(2026, 3, 7), QTime(21, 0), Qt::UTC));
    DeckLoadRig r;
    auto& deck = r.deck();
    // Every status stored, in order, repeats folded.
    std::vector<StemStatus> seen;
    deck.stemStatus.setRule([&] {
        if (seen.empty() || seen.back() != deck.stemStatus()) seen.push_back(deck.stemStatus());
    });
    // Held before the load, so the run stops before its first progress report and the test can
    // look at the state in between.
    r.gate.hold("stems:60");
    deck.load(r.record(1, 60));
    ASSERT_TRUE(pumpUntil([&] { return r.gate.waiting("stems:60") == 1; }));
    // Runs whatever is queued for the main thread, so the two states expected next are all there
    // are, not just the first to arrive.
    for (int i = 0; i < 20; ++i) MainQueue::drain();
    EXPECT_EQ(seen, (std::vector<StemStatus>{StemStatus{}, StemStatus::separating(0)}));
    EXPECT_TRUE(r.fake().stems.empty());

    // Advanced while the run is held; 12.34 s is logged as 12.3 s.
    clock.advance(12.34);
    r.gate.open("stems:60");
    ASSERT_TRUE(pumpUntil([&] { return deck.stemStatus().kind == Kind::ready; }));
    EXPECT_EQ(seen.back(), (StemStatus{Kind::ready, 0}));
    EXPECT_EQ(seen[2], StemStatus::separating(0.5)) << "the run's progress";
    ASSERT_EQ(r.fake().stems.size(), 1u);
    // Stems carry the track they were made from, and it must be the same object the engine deck
    // has loaded.
    EXPECT_EQ(r.fake().stems[0]->track(), r.fake().loaded);
    EXPECT_TRUE(deck.hasVocalStem());
    EXPECT_EQ(r.fake().stemLevels.back(), (Levels{1, 1, 1}));
    EXPECT_TRUE(sink.contains("Stems", "Stems ready for deck B in 12.3 s"));
    // Late reports (0.5 and 1.0 may still be queued) never turn ready back.
    for (int i = 0; i < 20; ++i) MainQueue::drain();
    EXPECT_EQ(deck.stemStatus().kind, Kind::ready);
}

TEST(DeckStems, ASecondLoadCancelsTheRunningSeparation) {
    DeckLoadRig r;
    auto& deck = r.deck();
    r.gate.hold("stems:60");
    deck.load(r.record(1, 60));
    // The first run has to be inside the separator before the second load, or there would be no
    // running separation to cancel.
    ASSERT_TRUE(pumpUntil([&] { return r.gate.waiting("stems:60") == 1; }));
    // The second track has another length, so its gate is separate and the runs can be released in
    // either order.
    r.gate.hold("stems:30");
    deck.load(r.record(2, 30));
    ASSERT_TRUE(pumpUntil([&] { return r.gate.waiting("stems:30") == 1; }));
    EXPECT_EQ(deck.stemStatus(), StemStatus::separating(0)) << "the second track's run";

    // The first run ends (its double ignores the cancel and returns stems,
    // with late progress): nothing of it lands.
    r.gate.open("stems:60");
    ASSERT_TRUE(pumpUntil([&] {
        // The runs add their entries from worker threads, hence the lock for each read. An entry
        // is added when a run ends and says whether its token was cancelled.
        std::lock_guard lock(r.mutex);
        return r.cancelledRuns.size() == 1;
    }));
    for (int i = 0; i < 20; ++i) MainQueue::drain();
    {
        std::lock_guard lock(r.mutex);
        EXPECT_TRUE(r.cancelledRuns[0]) << "the first run saw its token cancelled";
    }
    EXPECT_EQ(deck.stemStatus(), StemStatus::separating(0)) << "late progress of the first run is ignored";
    EXPECT_TRUE(r.fake().stems.empty());

    r.gate.open("stems:30");
    ASSERT_TRUE(pumpUntil([&] { return deck.stemStatus().kind == Kind::ready; }));
    // One entry, not two: the stems of the cancelled run were never attached, and the 30 s length
    // shows whose these are.
    ASSERT_EQ(r.fake().stems.size(), 1u);
    EXPECT_EQ(r.fake().stems[0]->track()->duration(), 30);
}

TEST(DeckStems, AClosedDeckCancelsItsRunningSeparation) {
    DeckLoadRig r;
    r.gate.hold("stems:60");
    r.deck().load(r.record(1, 60));
    ASSERT_TRUE(pumpUntil([&] { return r.gate.waiting("stems:60") == 1; }));
    // The deck goes while its run is blocked at the gate. The run is released only afterwards, so
    // its token must have been cancelled by the destruction.
    r.h.deck.reset();
    r.gate.open("stems:60");
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard lock(r.mutex);
        return r.cancelledRuns.size() == 1;
    }));
    std::lock_guard lock(r.mutex);
    EXPECT_TRUE(r.cancelledRuns[0]) << "the run of a deck that is gone stops at its next check";
}

TEST(DeckStems, StemsOfATrackNoLongerOnTheDeckAreDropped) {
    // The engine deck took another track behind the model's back.
    DeckLoadRig r;
    auto& deck = r.deck();
    auto first = r.fake().loadTrack(60);
    r.gate.hold("stems:60");
    deck.separateStems(first);
    ASSERT_TRUE(pumpUntil([&] { return r.gate.waiting("stems:60") == 1; }));
    // The model is not told of this change, so no new load cancels the run. Only comparing the
    // stems' track with the one on the deck can keep them out.
    r.fake().loadTrack(61);
    r.gate.open("stems:60");
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard lock(r.mutex);
        return r.cancelledRuns.size() == 1;
    }));
    for (int i = 0; i < 20; ++i) MainQueue::drain();
    EXPECT_TRUE(r.fake().stems.empty());
    // The status stays where it was, since dropping the stems reports neither ready nor failed.
    EXPECT_EQ(deck.stemStatus().kind, Kind::separating);
}

TEST(DeckStems, ASeparatorThatGivesUpMarksFailedAndThePlayUnseparated) {
    DeckLoadRig r;
    r.giveUp = true;
    ASSERT_TRUE(r.loadFully(r.record(1, 60)));
    EXPECT_EQ(r.deck().stemStatus().kind, Kind::failed);
    EXPECT_TRUE(r.fake().stems.empty());
    r.fake().clearRecords();
    // A failed separation leaves no stems to mute, so the toggle must not reach the engine.
    r.deck().toggleStem(Stem::drums, false);
    EXPECT_TRUE(r.fake().stemLevels.empty());
}

TEST(DeckStems, TogglingAStemMutesAndUnmutesIt) {
    ReadyRig r;
    r.deck().toggleStem(Stem::drums, false);
    EXPECT_EQ(r.deck().stemsOn(), (DeckViewModel::StemSet{Stem::vocals, Stem::instrumental}));
    r.deck().toggleStem(Stem::drums, false);
    // Levels are in the order vocals, drums, instrumental: the first click mutes drums, the second
    // brings them back.
    EXPECT_EQ(r.fake().stemLevels, (std::vector<Levels>{{1, 0, 1}, {1, 1, 1}}));
    // Alt matters only with allowSolo.
    AltHeld alt;
    r.deck().toggleStem(Stem::instrumental, false);
    EXPECT_EQ(r.fake().stemLevels.back(), (Levels{1, 1, 0}));
}

TEST(DeckStems, AltSolosAStemAndTheSameClickRestoresAll) {
    ReadyRig r;
    AltHeld alt;
    r.deck().toggleStem(Stem::vocals, true);
    EXPECT_EQ(r.deck().stemsOn(), DeckViewModel::StemSet{Stem::vocals});
    r.deck().toggleStem(Stem::vocals, true);
    // The first click leaves only vocals on. The second finds vocals already alone and turns all
    // three on again, rather than muting the last one.
    EXPECT_EQ(r.fake().stemLevels, (std::vector<Levels>{{1, 0, 0}, {1, 1, 1}}));
}

TEST(DeckStems, SoloOfTheOnlyStemOnRestoresAll) {
    ReadyRig r;
    auto& deck = r.deck();
    deck.stemsOn = DeckViewModel::StemSet{Stem::drums};
    deck.soloStem(Stem::drums);
    EXPECT_EQ(deck.stemsOn().size(), 3u);
    deck.stemsOn = DeckViewModel::StemSet{Stem::vocals, Stem::drums};
    deck.soloStem(Stem::drums);
    EXPECT_EQ(deck.stemsOn(), DeckViewModel::StemSet{Stem::drums});
    // Setting stemsOn directly sends nothing, so the two entries come from the soloStem() calls:
    // drums were alone, so all return; then vocals and drums were on, so drums are left alone.
    EXPECT_EQ(r.fake().stemLevels, (std::vector<Levels>{{1, 1, 1}, {0, 1, 0}}));
}

TEST(DeckStems, WithoutReadyStemsTogglesChangeNothing) {
    AltHeld alt;
    // Tries the plain toggle, the Alt solo and the direct solo for each stem. Alt is held
    // throughout, so the call with allowSolo true really asks for a solo.
    const auto tryAll = [](DeckLoadRig& r) {
        r.fake().clearRecords();
        for (Stem s : {Stem::vocals, Stem::drums, Stem::instrumental}) {
            r.deck().toggleStem(s, false);
            r.deck().toggleStem(s, true);
            r.deck().soloStem(s);
        }
        EXPECT_TRUE(r.fake().stemLevels.empty());
        EXPECT_EQ(r.deck().stemsOn().size(), 3u);
    };
    {
        DeckLoadRig none;
        EXPECT_EQ(none.deck().stemStatus().kind, Kind::none);
        tryAll(none);
    }
    {
        DeckLoadRig separating;
        separating.gate.hold("stems:60");
        separating.deck().load(separating.record(1, 60));
        // Waits until the run is held at its gate, so the deck is still separating while the
        // toggles are tried.
        ASSERT_TRUE(pumpUntil([&] { return separating.gate.waiting("stems:60") == 1; }));
        tryAll(separating);
    }
    {
        DeckLoadRig failed;
        failed.giveUp = true;
        ASSERT_TRUE(failed.loadFully(failed.record(1, 60)));
        tryAll(failed);
    }
}

TEST(DeckStems, AMonoTrackHasNoVocalStem) {
    ReadyRig r(true);
    auto& deck = r.deck();
    EXPECT_FALSE(deck.hasVocalStem());
    AltHeld alt;
    deck.toggleStem(Stem::vocals, false);
    deck.toggleStem(Stem::vocals, true);
    deck.soloStem(Stem::vocals);
    // None of the three ways to reach the vocals sends anything, though the stems are ready.
    EXPECT_TRUE(r.fake().stemLevels.empty());
    deck.toggleStem(Stem::drums, false);
    deck.soloStem(Stem::instrumental);
    // Muting drums still sends level 1 for the vocals that are not there; soloing the instrumental
    // sets the other two to 0.
    EXPECT_EQ(r.fake().stemLevels, (std::vector<Levels>{{1, 0, 1}, {0, 0, 1}}));
}

TEST(DeckStems, ResetStemLevelsWorksInEveryState) {
    DeckLoadRig r;
    auto& deck = r.deck();
    deck.stemsOn = DeckViewModel::StemSet{};
    // Unlike the toggles, this needs no ready stems: it works here with no track loaded and below
    // in the middle of a separation.
    deck.resetStemLevels();
    EXPECT_EQ(deck.stemsOn().size(), 3u);
    EXPECT_EQ(r.fake().stemLevels.back(), (Levels{1, 1, 1}));

    r.gate.hold("stems:60");
    deck.load(r.record(1, 60));
    ASSERT_TRUE(pumpUntil([&] { return r.gate.waiting("stems:60") == 1; }));
    deck.stemsOn = DeckViewModel::StemSet{Stem::drums};
    r.fake().clearRecords();
    deck.resetStemLevels();
    EXPECT_EQ(deck.stemsOn().size(), 3u);
    EXPECT_EQ(r.fake().stemLevels, (std::vector<Levels>{{1, 1, 1}}));
}

TEST(DeckStems, MutesChosenBeforeTheStemsArriveApplyToThem) {
    // Only resetStems() touches the mutes; the separation keeps them.
    DeckLoadRig r;
    auto& deck = r.deck();
    auto track = r.fake().loadTrack(60);
    deck.stemsOn = DeckViewModel::StemSet{Stem::instrumental};
    // Called directly rather than through a load, so nothing resets the set chosen above before
    // the stems arrive.
    deck.separateStems(track);
    ASSERT_TRUE(pumpUntil([&] { return deck.stemStatus().kind == Kind::ready; }));
    // The levels sent with the new stems come from the set chosen earlier, not from a default of
    // all on.
    EXPECT_EQ(r.fake().stemLevels.back(), (Levels{0, 0, 1}));
    // Drops the status and the mutes together, and sends full levels so the engine does not keep
    // the old mutes.
    deck.resetStems();
    EXPECT_EQ(deck.stemStatus().kind, Kind::none);
    EXPECT_EQ(r.fake().stemLevels.back(), (Levels{1, 1, 1}));
}
