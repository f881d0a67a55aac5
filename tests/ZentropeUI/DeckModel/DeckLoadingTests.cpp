// Deck model loading and session state, on a FakeDeck with doubles for the
// decoder, the waveform pass and the separator (DeckLoadRig.h).
#include "DeckLoadRig.h"

#include "Core/Log.h"

#include <gtest/gtest.h>

using namespace qf;
using namespace qf::test;

namespace {

using Kind = DeckViewModel::StemStatus::Kind;
using Range = ClosedRange<double>;

// Waits until the engine double holds a track of this length. Length stands in for identity, so a
// test must give its tracks different durations; whole seconds keep the exact comparison reliable.
// This can come true while the waveform and stems are still pending.
bool loaded(DeckLoadRig& r, double seconds) {
    return pumpUntil([&] { return r.fake().loaded && r.fake().loaded->duration() == seconds; });
}

} // namespace

TEST(DeckLoading, ALoadPutsTheTrackOnWithItsCuesAndAFreshState) {
    // Created before the rig, so that it is already listening when the load writes its line.
    log::TestSink sink;
    DeckLoadRig r;
    auto& deck = r.deck();
    // Leftovers of a previous track.
    deck.cuePoint = 5.0;
    // Each value set here differs from what a fresh deck would show, so a reset that the load
    // leaves out is seen below.
    deck.loopRange = Range{1, 2};
    deck.loopActive = true;
    deck.pendingLoopIn = 3.0;
    deck.activeRoll = 0.5;
    deck.tapCount = 3;
    deck.tapTempo.tap(1.0);
    deck.hotCues = DeckViewModel::HotCueMap{{0, HotCue(0, 9.0)}};
    deck.isPlaying = true;

    const LibraryTrack passed = r.record(7, 90);
    // The library holds a newer title than the record passed to load, so the two sources can be
    // told apart afterwards.
    LibraryTrack fresh = passed;
    fresh.title = "Track 7 (edited)";
    r.library.records[7] = fresh;
    r.library.storedCues[7] = {HotCue(2, 10.0), HotCue(5, 40.0, 1, "Drop")};

    // Holds back the waveform pass of the 90 s track. The state between the end of loading and the
    // arrival of the waveform can then be checked without a race.
    r.gate.hold("sketch:90");
    deck.load(passed);
    EXPECT_TRUE(deck.isLoading());
    // Loading ends once the track is on the engine; the waveform is still held at the gate and
    // must show as being analysed.
    ASSERT_TRUE(pumpUntil([&] { return !deck.isLoading(); }));

    EXPECT_EQ(r.fake().loads.size(), 1u);
    EXPECT_EQ(deck.track(), fresh) << "the library's current record";
    EXPECT_DOUBLE_EQ(deck.duration(), 90);
    EXPECT_EQ(deck.cuePoint(), 0);
    EXPECT_FALSE(deck.isPlaying());
    EXPECT_TRUE(deck.isAnalyzingWaveform());
    EXPECT_FALSE(deck.waveform->has_value());
    EXPECT_EQ(deck.tapCount(), 0);
    EXPECT_TRUE(deck.tapTempo.taps.empty());
    EXPECT_EQ(deck.onAir, OnAirCounter());
    ASSERT_EQ(deck.hotCues->size(), 2u);
    EXPECT_EQ(deck.hotCues->at(2).position, 10.0);
    EXPECT_EQ(deck.hotCues->at(5).label, "Drop");
    EXPECT_FALSE(deck.loopRange->has_value());
    EXPECT_FALSE(deck.loopActive());
    EXPECT_FALSE(deck.pendingLoopIn->has_value());
    EXPECT_FALSE(deck.activeRoll->has_value());
    EXPECT_FALSE(deck.errorMessage->has_value());
    // No stems yet: their work starts after the waveform pass, which is still held.
    EXPECT_EQ(deck.stemStatus().kind, Kind::none);
    // The engine took the track, then the stems' reset, then forgot its loop.
    const std::vector<std::string> order(r.fake().log.begin(), r.fake().log.begin() + 3);
    // The loop is cleared after the new track is on. A saved session's loop has to be set later
    // still, or this call would wipe it.
    EXPECT_EQ(order, (std::vector<std::string>{"load", "setStemLevels", "clearLoop"}));
    EXPECT_TRUE(r.library.analysisRequests.empty()) << "analysed at version 2";
    EXPECT_TRUE(sink.contains("DeckUI", "Loaded Track 7 on deck B")) << "the title of the record passed";

    r.gate.open("sketch:90");
    // Ready stems are the last stage of a load, so waiting for them also means that the waveform
    // and the overview have arrived.
    ASSERT_TRUE(pumpUntil([&] { return deck.stemStatus().kind == Kind::ready; }));
    EXPECT_FALSE(deck.isAnalyzingWaveform());
    ASSERT_TRUE(deck.waveform->has_value());
    // The detailed waveform has 150 points for each second, so 90 s give 13,500. The overview is a
    // separate, coarser series of 1600 points over the same 90 s.
    EXPECT_EQ(deck.waveform()->count(), 90 * 150);
    ASSERT_TRUE(deck.overview->has_value());
    EXPECT_EQ(deck.overview()->count(), 1600);
    EXPECT_DOUBLE_EQ(deck.overview()->duration(), 90);
    EXPECT_EQ(deck.loudness, -12.0);
}

TEST(DeckLoading, AnUndecodableFileLeavesThePlayingTrackOnTheDeck) {
    DeckLoadRig r;
    auto& deck = r.deck();
    ASSERT_TRUE(r.loadFully(r.record(1, 60)));
    r.fake().playing = true;
    deck.isPlaying = true;
    // Forgets the calls of the first load, so the empty log below speaks for the failed one.
    r.fake().clearRecords();

    LibraryTrack bad = r.record(2, 30);
    r.undecodable.insert(bad.path);
    deck.load(bad);
    ASSERT_TRUE(pumpUntil([&] { return !deck.isLoading(); }));
    EXPECT_EQ(deck.errorMessage(),
              QString::fromStdString(AudioDecodingError::unreadable("track2.mp3", "Invalid data").description()));
    EXPECT_FALSE(deck.isAnalyzingWaveform());
    // Decoding comes before anything on the deck is replaced, so a failure leaves the old track,
    // its playback and its stems untouched and adds only the message.
    EXPECT_EQ(deck.track()->id, 1);
    EXPECT_TRUE(r.fake().playing);
    EXPECT_TRUE(deck.isPlaying());
    EXPECT_TRUE(r.fake().log.empty()) << "nothing reached the engine";
    EXPECT_EQ(deck.stemStatus().kind, Kind::ready) << "the old track keeps its stems";

    // The next load clears the message.
    deck.load(r.record(3, 20));
    // Checked without pumping the queue: the message goes as soon as load is called, not when the
    // new track arrives.
    EXPECT_FALSE(deck.errorMessage->has_value());
}

TEST(DeckLoading, ALoadSupersededWhileDecodingNeverReachesTheEngine) {
    // A decodes last, or fails last: either way B is what the deck shows.
    for (const bool aFails : {false, true}) {
        DeckLoadRig r;
        auto& deck = r.deck();
        const LibraryTrack a = r.record(1, 60), b = r.record(2, 30);
        // With the failure planted, A ends in an error instead of a track. That outdated error
        // must be dropped just as an outdated track is.
        if (aFails) r.undecodable.insert(a.path);
        // Both decodes are held, so the test decides that A finishes while B, asked for later, is
        // still under way.
        r.gate.hold("decode:" + a.path);
        r.gate.hold("decode:" + b.path);
        deck.load(a);
        deck.load(b);
        ASSERT_TRUE(pumpUntil([&] { return r.gate.waiting("decode:" + a.path) == 1; }));

        r.gate.open("decode:" + a.path);
        ASSERT_TRUE(pumpUntil([&] {
            // The count is changed on a decoding thread, so it is read under the rig's mutex.
            std::lock_guard lock(r.mutex);
            return r.decodes == 1;
        }));
        // There is no event to wait for when nothing should happen. Draining the main queue
        // repeatedly gives a wrongly delivered result of A the chance to arrive before the checks.
        for (int i = 0; i < 20; ++i) MainQueue::drain();
        // Still loading because of B: the end of A's decode must not clear the flag.
        EXPECT_TRUE(deck.isLoading()) << aFails;
        EXPECT_FALSE(deck.errorMessage->has_value()) << aFails;
        EXPECT_TRUE(r.fake().loads.empty()) << aFails;

        r.gate.open("decode:" + b.path);
        ASSERT_TRUE(pumpUntil([&] { return !deck.isLoading(); }));
        // One load over the whole run, and it is the 30 s track, so A never reached the engine
        // even for a moment.
        ASSERT_EQ(r.fake().loads.size(), 1u);
        EXPECT_EQ(r.fake().loads[0]->duration(), 30);
        EXPECT_EQ(deck.track()->id, 2);
        EXPECT_FALSE(deck.errorMessage->has_value());
    }
}

TEST(DeckLoading, AWaveformOfASupersededTrackIsNeverPublished) {
    DeckLoadRig r;
    auto& deck = r.deck();
    // A's waveform pass is stopped while its track is already on the engine, so A is replaced at a
    // later stage than in the decoding test above.
    r.gate.hold("sketch:60");
    deck.load(r.record(1, 60));
    ASSERT_TRUE(loaded(r, 60));
    deck.load(r.record(2, 30));
    ASSERT_TRUE(loaded(r, 30));

    // Released only after B is on the deck, so A's result comes in late and must be thrown away.
    r.gate.open("sketch:60");
    ASSERT_TRUE(pumpUntil([&] { return deck.stemStatus().kind == Kind::ready; }));
    for (int i = 0; i < 20; ++i) MainQueue::drain();
    ASSERT_TRUE(deck.waveform->has_value());
    EXPECT_DOUBLE_EQ(deck.waveform()->duration(), 30);
    // The waveform double writes the track's duration into its peaks, so the first value tells
    // whose waveform this is: 30 for B, 60 for A.
    EXPECT_EQ(deck.waveform()->peak.front(), 30.0f) << "B's waveform, not A's";
    // Stems follow the waveform, so a track replaced before its waveform was delivered must not
    // start a separation either.
    EXPECT_EQ(r.separationsOf(60), 0) << "A's stems never start";
    EXPECT_EQ(r.separationsOf(30), 1);
    ASSERT_EQ(r.fake().stems.size(), 1u);
    EXPECT_EQ(r.fake().stems[0]->track()->duration(), 30);
}

TEST(DeckLoading, ALoadOntoAPlayingDeckStopsItOnlyWhenTheNewTrackIsReady) {
    DeckLoadRig r;
    auto& deck = r.deck();
    ASSERT_TRUE(r.loadFully(r.record(1, 60)));
    // Sets the engine double directly: the deck is playing, 20 s in.
    r.fake().playing = true;
    r.fake().playhead = 20;
    const LibraryTrack next = r.record(2, 30);
    r.gate.hold("decode:" + next.path);
    deck.load(next);
    // Waits until the decode has reached the gate; otherwise the check that playback goes on might
    // run before the load had really begun.
    ASSERT_TRUE(pumpUntil([&] { return r.gate.waiting("decode:" + next.path) == 1; }));
    EXPECT_TRUE(r.fake().playing);
    r.gate.open("decode:" + next.path);
    ASSERT_TRUE(loaded(r, 30));
    // Playback ends when the decoded track replaces the old one, and the playhead returns to the
    // start.
    EXPECT_FALSE(r.fake().playing);
    EXPECT_EQ(r.fake().playhead, 0);
}

TEST(DeckLoading, WhatTheLibraryLinkAddsToALoad) {
    struct Row {
        const char* name;
        bool linked;
        bool known;
        bool cuesFail;
        std::int64_t expectedCues;
    };
    // Cues are looked up by id, apart from the record, so an id unknown to the library still gets
    // its cue. A failing lookup costs the cues but not the load. The unlinked row has a record and
    // a cue waiting in the library, to show that neither is used.
    for (const Row& row : {Row{"linked, known", true, true, false, 1}, Row{"unknown id", true, false, false, 1},
                           Row{"cue lookup fails", true, true, true, 0}, Row{"no link", false, true, false, 0}}) {
        DeckLoadRig r(0, row.linked);
        LibraryTrack passed = r.record(4, 30);
        // Marks the track as not analysed, so a linked deck should ask for an analysis whether or
        // not the library knows the record.
        passed.analysisVersion = 0;
        if (row.known) {
            LibraryTrack known = passed;
            known.title = "Known";
            r.library.records[4] = known;
        }
        r.library.storedCues[4] = {HotCue(1, 3.0)};
        if (row.cuesFail) r.library.failingCues.insert(4);
        r.deck().load(passed);
        ASSERT_TRUE(pumpUntil([&] { return !r.deck().isLoading(); })) << row.name;
        // The library's title wins only if there is a link and a record; in the other rows the
        // record passed to load is used.
        EXPECT_EQ(r.deck().track()->title, row.linked && row.known ? "Known" : "Track 4") << row.name;
        EXPECT_EQ(std::int64_t(r.deck().hotCues->size()), row.expectedCues) << row.name;
        EXPECT_EQ(r.library.analysisRequests.size(), row.linked ? 1u : 0u) << row.name;
    }
}

TEST(DeckLoading, OnlyATrackThatNeedsAnalysisIsQueuedUrgently) {
    struct Row {
        const char* name;
        std::int64_t version;
        std::optional<double> bpm;
        std::optional<std::string> error;
        bool queued;
    };
    // The rule in rows: version 0 is queued, version 1 is queued only while the BPM is missing,
    // and version 2 is left alone even without a BPM. A recorded analysis error blocks the
    // request, so loading a track that can't be analysed doesn't try it again.
    for (const Row& row : {Row{"never analysed", 0, std::nullopt, std::nullopt, true},
                           Row{"version 1 with a BPM", 1, 128.0, std::nullopt, false},
                           Row{"version 1 without a BPM", 1, std::nullopt, std::nullopt, true},
                           Row{"analysis error", 0, std::nullopt, "Too short to analyze", false},
                           Row{"version 2", 2, std::nullopt, std::nullopt, false}}) {
        DeckLoadRig r;
        LibraryTrack t = r.record(5, 30);
        t.analysisVersion = row.version;
        t.bpm = row.bpm;
        t.analysisError = row.error;
        r.deck().load(t);
        ASSERT_TRUE(pumpUntil([&] { return !r.deck().isLoading(); })) << row.name;
        // One request for id 5 with the urgent flag set, or none at all; comparing the whole list
        // also catches a request sent twice.
        const std::vector<FakeLibrary::AnalysisRequest> expected =
            row.queued ? std::vector<FakeLibrary::AnalysisRequest>{{{5}, true}} : std::vector<FakeLibrary::AnalysisRequest>{};
        EXPECT_EQ(r.library.analysisRequests, expected) << row.name;
    }
}

// ---- session state ----

namespace {

// A base state that tests adjust field by field. Its values agree with each other: 12% fits the
// range of 16, the loop runs forwards, and the position of 61.3 lies outside it.
SessionDeckState savedState(std::int64_t trackID) {
    SessionDeckState s;
    s.deck = 1;
    s.trackID = trackID;
    s.tempoRange = 16;
    s.tempoPercent = 12;
    s.loopStart = 30;
    s.loopEnd = 34;
    s.loopActive = true;
    s.position = 61.3;
    return s;
}

} // namespace

TEST(DeckSession, APendingRestoreIsAppliedAfterItsTrackLoads) {
    DeckLoadRig r;
    auto& deck = r.deck();
    // Left on the deck before the load. It can't be applied yet, because putting a track on resets
    // the loop and the playhead.
    deck.pendingRestore = std::make_shared<SessionDeckState>(savedState(7));
    ASSERT_TRUE(r.loadFully(r.record(7, 120)));
    EXPECT_EQ(deck.tempoRange(), TempoRange::sixteen);
    EXPECT_EQ(deck.tempoPercent(), 12);
    // A tempo of +12% reaches the engine as a ratio: 1 + 12/100 = 1.12.
    EXPECT_EQ(r.fake().tempoRatios.back(), 1.12);
    EXPECT_EQ(deck.loopRange(), (Range{30, 34}));
    EXPECT_TRUE(deck.loopActive());
    EXPECT_EQ(r.fake().loops.back(), (FakeDeck::Loop{{30, 34}, true}));
    EXPECT_DOUBLE_EQ(r.fake().playhead, 61.3);
    EXPECT_FALSE(r.fake().playing);
    // A restore moves the playhead but never starts playback: the deck comes back stopped at its
    // saved position.
    EXPECT_EQ(r.fake().plays, 0);
    // Used up, so a later load of the same track starts fresh.
    EXPECT_FALSE(deck.pendingRestore);
    // The loop came after the reset of the previous track's loop.
    const auto& log = r.fake().log;
    EXPECT_LT(std::find(log.begin(), log.end(), "clearLoop"), std::find(log.begin(), log.end(), "setLoop"));
}

TEST(DeckSession, AStateForAnotherTrackIsDiscarded) {
    DeckLoadRig r;
    auto& deck = r.deck();
    deck.pendingRestore = std::make_shared<SessionDeckState>(savedState(7));
    ASSERT_TRUE(r.loadFully(r.record(9, 120)));
    // The load of track 9 drops the state instead of keeping it for later, so the defaults stay in
    // force.
    EXPECT_FALSE(deck.pendingRestore);
    EXPECT_EQ(deck.tempoRange(), TempoRange::eight);
    EXPECT_EQ(deck.tempoPercent(), 0);
    EXPECT_TRUE(r.fake().loops.empty());
    EXPECT_EQ(r.fake().playhead, 0);
    // Loads the track the state was meant for. Had the state merely been skipped, it would be
    // applied now and move a deck the user has already been working with.
    ASSERT_TRUE(r.loadFully(r.record(7, 120)));
    EXPECT_EQ(deck.tempoPercent(), 0) << "a later load of track 7 restores nothing";
    EXPECT_TRUE(r.fake().loops.empty());
}

TEST(DeckSession, AFailedOrSupersededLoadLeavesThePendingState) {
    DeckLoadRig r;
    auto& deck = r.deck();
    deck.pendingRestore = std::make_shared<SessionDeckState>(savedState(7));
    LibraryTrack bad = r.record(7, 120);
    r.undecodable.insert(bad.path);
    deck.load(bad);
    ASSERT_TRUE(pumpUntil([&] { return !deck.isLoading(); }));
    // Only a load that puts its track on the deck uses up or drops the state; a file that fails to
    // decode leaves it waiting.
    EXPECT_TRUE(deck.pendingRestore);
}

TEST(DeckSession, RestoreSkipsWhatItCannotApply) {
    struct Row {
        const char* name;
        double range;
        double tempo;
        std::optional<double> loopStart, loopEnd;
        TempoRange expectedRange;
        double expectedTempo;
        bool loop;
    };
    // A range of 12 is not one of the known ranges, so the deck stays at eight and the saved tempo
    // of 12 is clamped to 8. A loop needs both bounds with the end after the start: 40-40, 40-20
    // and a lone start are skipped.
    for (const Row& row : {Row{"range 12 keeps the range, tempo clamped", 12, 12, 30, 34, TempoRange::eight, 8, true},
                           Row{"loop 40-40 skipped", 50, -30, 40, 40, TempoRange::fifty, -30, false},
                           Row{"inverted loop skipped", 8, 3, 40, 20, TempoRange::eight, 3, false},
                           Row{"one bound missing", 16, 3, 40, std::nullopt, TempoRange::sixteen, 3, false}}) {
        DeckLoadRig r;
        SessionDeckState s = savedState(7);
        s.tempoRange = row.range;
        s.tempoPercent = row.tempo;
        s.loopStart = row.loopStart;
        s.loopEnd = row.loopEnd;
        r.deck().pendingRestore = std::make_shared<SessionDeckState>(s);
        ASSERT_TRUE(r.loadFully(r.record(7, 120))) << row.name;
        EXPECT_EQ(r.deck().tempoRange(), row.expectedRange) << row.name;
        EXPECT_EQ(r.deck().tempoPercent(), row.expectedTempo) << row.name;
        EXPECT_EQ(r.deck().loopRange->has_value(), row.loop) << row.name;
        EXPECT_EQ(r.fake().loops.empty(), !row.loop) << row.name;
        // A skipped part doesn't stop the rest: the position is restored in each row.
        EXPECT_DOUBLE_EQ(r.fake().playhead, 61.3) << row.name;
    }
}

TEST(DeckSession, RestoreSetsTheMixAndTheCue) {
    DeckLoadRig r;
    auto& deck = r.deck();
    ASSERT_TRUE(r.loadFully(r.record(7, 120)));
    int mixCalls = 0;
    // The volume is checked through this callback, which must run just once for a whole restore.
    deck.onMixChange = [&] { ++mixCalls; };
    r.fake().clearRecords();
    SessionDeckState s = savedState(7);
    s.keyLock = true;
    s.cuePoint = 12.5;
    s.volume = 0.5;
    s.trim = -0.5;
    s.eqLow = -1;
    s.eqMid = 0.5;
    s.eqHigh = 0;
    s.filter = 0.25;
    // Called directly on a loaded deck, without a pending state, so the restore takes effect at
    // once.
    deck.restore(s);
    EXPECT_TRUE(deck.keyLock());
    EXPECT_EQ(r.fake().keyLocks, std::vector<bool>{true});
    EXPECT_EQ(deck.cuePoint(), 12.5);
    EXPECT_EQ(r.fake().cuePoints.back(), 12.5);
    EXPECT_EQ(deck.volume(), 0.5);
    EXPECT_EQ(mixCalls, 1);
    // Mix controls are saved as knob positions and reach the engine as gains: a trim of -0.5
    // becomes -6. The EQ scales its two sides differently, with a full cut of -1 becoming -26 and
    // a boost of 0.5 becoming 3.
    EXPECT_EQ(r.fake().trims.back(), -6.0f);
    EXPECT_EQ(r.fake().eqs.back(), (FakeDeck::EQ{-26.0f, 3.0f, 0.0f}));
    // Each band sends all three gains again, so only the last of the three calls carries the
    // complete setting.
    EXPECT_EQ(r.fake().eqs.size(), 3u) << "once per band";
    EXPECT_EQ(r.fake().filters.back(), 0.25);
    EXPECT_EQ(r.fake().log.back(), "seek") << "the seek comes last";

    // The same key lock again sends nothing; a negative cue shows as the engine keeps it.
    r.fake().clearRecords();
    s.cuePoint = -3;
    deck.restore(s);
    // The key lock was already on from the first restore, so the engine isn't told again.
    EXPECT_TRUE(r.fake().keyLocks.empty());
    EXPECT_EQ(deck.cuePoint(), 0);
}

TEST(DeckSession, SessionStateDescribesTheLoadedDeck) {
    DeckLoadRig r;
    auto& deck = r.deck();
    EXPECT_FALSE(deck.sessionState()) << "empty deck";
    ASSERT_TRUE(r.loadFully(r.record(7, 120)));
    deck.tempoRange = TempoRange::fifty;
    // The range has to be widened first: at the default of eight, a tempo of -20 would lie outside
    // it.
    deck.setTempo(-20);
    deck.loopRange = Range{30, 34};
    deck.loopActive = true;
    deck.volume = 0.6;
    deck.eqHigh = 0.25;

    struct Row {
        double playhead, saved;
    };
    // The position is saved to a tenth of a second, with halves rounded up: 83.25 becomes 83.3 and
    // not 83.2, and 0.05 becomes 0.1.
    for (const Row& row : {Row{83.24, 83.2}, Row{83.25, 83.3}, Row{0.05, 0.1}, Row{61.3, 61.3}}) {
        r.fake().playhead = row.playhead;
        const auto s = deck.sessionState();
        ASSERT_TRUE(s);
        EXPECT_DOUBLE_EQ(s->position, row.saved) << row.playhead;
    }
    const auto s = *deck.sessionState();
    EXPECT_EQ(s.deck, 1);
    EXPECT_EQ(s.trackID, 7);
    EXPECT_EQ(s.path, "/music/track7.mp3");
    EXPECT_EQ(s.title, "Track 7");
    EXPECT_EQ(s.tempoRange, 50);
    EXPECT_EQ(s.tempoPercent, -20);
    EXPECT_EQ(s.loopStart, 30);
    EXPECT_EQ(s.loopEnd, 34);
    EXPECT_TRUE(s.loopActive);
    EXPECT_EQ(s.volume, 0.6);
    EXPECT_EQ(s.eqHigh, 0.25);

    // Without a loop both bounds are left out of the state, rather than saved as zeros that could
    // pass for a position.
    deck.loopRange = std::nullopt;
    EXPECT_FALSE(deck.sessionState()->loopStart);
    EXPECT_FALSE(deck.sessionState()->loopEnd);

    const LibraryTrack next = r.record(8, 30);
    r.gate.hold("decode:" + next.path);
    deck.load(next);
    // No state is given while a load is under way, even though track 7 is still on the engine.
    // Saving now would describe a deck that is about to change.
    EXPECT_FALSE(deck.sessionState()) << "while decoding";
    r.gate.open("decode:" + next.path);
    ASSERT_TRUE(pumpUntil([&] { return !deck.isLoading(); }));
    EXPECT_EQ(deck.sessionState()->trackID, 8);
}
