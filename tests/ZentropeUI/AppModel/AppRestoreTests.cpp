// The restore of a crashed run's decks through the hub: the real engine on
// the fake output, generated WAV tracks that decode for real.
#include "AppTestSupport.h"
#include "../../Platform/MediaFixtures.h"

#include "Library/LibraryRepository.h"

#include <gtest/gtest.h>

using namespace qf;
using namespace qf::test;
using TrackID = qf::LibraryRepository::TrackID;

namespace {

// Holds a complete model on real decks and a folder of tracks for it. A test stores its tracks
// first, restores a snapshot that refers to them, and then waits on loaded() for each deck before
// reading its state.
struct RestoreRig {
    AppHarness h{AppHarness::Options{.fakeDecks = false}};
    TempDir music{"qf-restore-music"};
    // Owned by the harness. It is declared after h because its initialiser builds the model.
    AppModel* app = &h.build();

    DeckViewModel& deck(int i) { return app->deck(i); }
    LibraryViewModel& library() { return app->library(); }
    // A 20 s WAV stored in the library.
    LibraryTrack stored(const std::string& name) {
        const auto path = music / name;
        // 882000 samples make 20 s at 44.1 kHz, longer than the furthest saved position, 12.3 s.
        writeWav(path, sinePcm(44100 * 20));
        auto t = library().repository().insert(path.string(), ImportedMetadata(name), libraryNow());
        EXPECT_TRUE(t);
        // The insert went straight to the repository, so the library's view has to be read again
        // to know the track.
        library().reload();
        return *t;
    }
    // Waits for deck i to hold the track, then lets the engine take its
    // queued seeks (one block of audio).
    bool loaded(int i, TrackID id) {
        // The id is compared as well, so another track already on the deck does not count as the
        // awaited one.
        const bool done =
            pumpUntil([&] { return !deck(i).isLoading() && deck(i).hasTrack() && deck(i).track()->id == id; });
        h.output->pump(4800, 0);
        return done;
    }
};

// These values differ from what a freshly loaded deck shows, such as volume 0.85 and range 8, so a
// setting that is not restored stands out. The position lies past the end of the active loop from
// 4 to 6, and has to survive the loop being set.
SessionDeckState stateA(const LibraryTrack& t) {
    SessionDeckState s;
    s.deck = 0;
    s.trackID = t.id;
    s.path = t.path;
    s.title = "A";
    s.position = 12.3;
    s.cuePoint = 2.5;
    s.tempoPercent = 3.5;
    s.tempoRange = 16;
    s.keyLock = true;
    s.loopStart = 4;
    s.loopEnd = 6;
    s.loopActive = true;
    s.volume = 0.7;
    s.trim = 0.2;
    s.eqLow = -0.25;
    s.eqMid = 0.1;
    s.eqHigh = 0.3;
    s.filter = -0.4;
    return s;
}

// A tempo of -20 lies outside the default range of 8 and fits only with the saved range of 50. Key
// lock, loop, trim and equaliser stay at their defaults.
SessionDeckState stateB(const LibraryTrack& t) {
    SessionDeckState s;
    s.deck = 1;
    s.trackID = t.id;
    s.path = t.path;
    s.title = "B";
    s.position = 7.5;
    s.cuePoint = 1;
    s.tempoPercent = -20;
    s.tempoRange = 50;
    s.volume = 0.5;
    s.filter = 0.25;
    return s;
}

// The mixer's values are the same in each snapshot made here, so the tests can compare them with
// fixed numbers.
SessionSnapshot snapshotOf(std::vector<SessionDeckState> decks) {
    SessionSnapshot s;
    s.decks = std::move(decks);
    s.crossfader = -0.3;
    s.masterVolume = 0.6;
    return s;
}

} // namespace

TEST(AppRestore, BothDecksComeBackPausedWithTheirSettingsThenTheMixer) {
    RestoreRig r;
    const LibraryTrack a = r.stored("a.wav"), b = r.stored("b.wav");
    const SessionSnapshot snapshot = snapshotOf({stateA(a), stateB(b)});
    // The offer is put up by hand, so the restore can be seen to take it down.
    r.app->restoreOffer = std::optional(snapshot);
    r.app->restoreSession(snapshot);
    EXPECT_FALSE(r.app->restoreOffer().has_value());
    EXPECT_FALSE(r.app->isRestorePending());
    ASSERT_TRUE(r.loaded(0, a.id));
    ASSERT_TRUE(r.loaded(1, b.id));
    for (int i : {0, 1}) {
        EXPECT_FALSE(r.deck(i).isPlaying()) << i;
        // The saved state waits in pendingRestore until the track has loaded, and is dropped once
        // applied. Left in place, it could be applied again by a later load.
        EXPECT_FALSE(r.deck(i).pendingRestore) << i;
    }
    // Each deck's own state reads back as saved (titles come from the library).
    auto ea = stateA(a), eb = stateB(b);
    ea.title = a.title;
    eb.title = b.title;
    EXPECT_EQ(r.deck(0).sessionState(), ea);
    EXPECT_EQ(r.deck(1).sessionState(), eb);
    EXPECT_DOUBLE_EQ(r.app->crossfader(), -0.3);
    EXPECT_DOUBLE_EQ(r.app->masterVolume(), 0.6);
    // The engine gets the square of the control's value: 0.6 * 0.6 is 0.36.
    EXPECT_NEAR(r.app->engine().masterVolume(), 0.36f, 1e-6);

    // currentSession() is built from the decks' own entries.
    const SessionSnapshot now = r.app->currentSession();
    EXPECT_TRUE(now.sameState(snapshotOf({ea, eb})));
}

TEST(AppRestore, ATrackFoundOnlyByItsPathLoadsAtItsStartWithoutTheSavedSettings) {
    RestoreRig r;
    const LibraryTrack a = r.stored("a.wav"), b = r.stored("b.wav");
    // B removed and imported again from the same file: a new id.
    ASSERT_TRUE(r.library().repository().removeTracks(std::vector<TrackID>{b.id}));
    auto again = r.library().repository().insert(b.path, ImportedMetadata("b.wav"), libraryNow());
    ASSERT_TRUE(again);
    r.library().reload();
    // If the id were the same, the entry would match by id and the search by path would go
    // untested.
    ASSERT_NE(again->id, b.id);

    // B's entry still carries the removed id, so its path is what leads to the new track.
    r.app->restoreSession(snapshotOf({stateA(a), stateB(b)}));
    ASSERT_TRUE(r.loaded(0, a.id));
    ASSERT_TRUE(r.loaded(1, again->id));
    const auto s = r.deck(1).sessionState();
    ASSERT_TRUE(s);
    // From here on these are the values of a fresh load, range 8 and volume 0.85 among them, and
    // not those saved in stateB().
    EXPECT_EQ(s->position, 0);
    EXPECT_EQ(s->cuePoint, 0);
    EXPECT_EQ(s->tempoPercent, 0);
    EXPECT_EQ(s->tempoRange, 8);
    EXPECT_EQ(s->volume, 0.85);
    EXPECT_EQ(s->filter, 0);
    EXPECT_FALSE(r.deck(1).pendingRestore);
    // The match is judged deck by deck: A was found by its id and keeps its saved position.
    EXPECT_EQ(r.deck(0).sessionState()->position, 12.3);
}

TEST(AppRestore, EntriesForNoDeckOrNoTrackAreSkippedAndTheRestStillApplies) {
    RestoreRig r;
    const LibraryTrack a = r.stored("a.wav");
    auto beyond = stateB(a), before = stateB(a), gone = stateB(a);
    // Decks are numbered 0 and 1, so 2 and -1 lie just past either end. Both entries name a track
    // that exists, which leaves the deck number as the reason to skip them.
    beyond.deck = 2;
    before.deck = -1;
    // The path has to be unknown too, since a path alone is enough to find a track.
    gone.trackID = 999;
    gone.path = "/nowhere/x.wav";
    // The valid entry comes last, so a restore that stopped at the first unusable one would be
    // noticed.
    r.app->restoreSession(snapshotOf({beyond, before, gone, stateA(a)}));
    ASSERT_TRUE(r.loaded(0, a.id));
    EXPECT_FALSE(r.deck(1).isLoading());
    EXPECT_FALSE(r.deck(1).hasTrack());
    EXPECT_FALSE(r.deck(1).pendingRestore);
    EXPECT_EQ(r.deck(0).sessionState()->position, 12.3);
    EXPECT_NEAR(r.app->engine().masterVolume(), 0.36f, 1e-6);
    EXPECT_DOUBLE_EQ(r.app->crossfader(), -0.3);
}

TEST(AppRestore, APlayingDeckRefusesAndKeepsItsPendingRestore) {
    RestoreRig r;
    const LibraryTrack a = r.stored("a.wav"), b = r.stored("b.wav");
    // The flag is set directly, without a track on the deck, because the refusal depends on it
    // alone.
    r.deck(1).isPlaying = true;
    r.app->restoreSession(snapshotOf({stateA(a), stateB(b)}));
    EXPECT_EQ(r.deck(1).errorMessage(), QString("Deck B is playing. Pause it before loading another track."));
    ASSERT_TRUE(r.deck(1).pendingRestore);
    // The refused load leaves the saved state with the deck, unchanged, while deck A's restore
    // goes ahead.
    EXPECT_EQ(*r.deck(1).pendingRestore, stateB(b));
    EXPECT_FALSE(r.deck(1).isLoading());
    ASSERT_TRUE(r.loaded(0, a.id));
    EXPECT_EQ(r.deck(0).sessionState()->position, 12.3);

    // The deck's next completed load of that track takes the saved state.
    r.deck(1).isPlaying = false;
    // An ordinary load and not a second restore. Its track has the id in the pending entry, so the
    // saved position of 7.5 is applied and the entry is cleared.
    r.app->load(b, 1);
    ASSERT_TRUE(r.loaded(1, b.id));
    EXPECT_FALSE(r.deck(1).pendingRestore);
    EXPECT_EQ(r.deck(1).sessionState()->position, 7.5);
}
