// Hot-cue and beat-grid edits made on a deck of the app model, stored by its
// real library model under an undo manager: the step each edit leaves, its
// name, undo and redo, store failures, and the cues and grid coming back to
// the deck through the hub.
#include "AppTestSupport.h"
#include "../support/UndoSteps.h"

#include "Library/SQLiteDatabase.h"
#include "Tasks/Clock.h"

#include <gtest/gtest.h>

#include <QDir>

#include <climits>
#include <cmath>
#include <functional>

using namespace qf;
using namespace qf::test;

namespace {

using Range = ClosedRange<double>;

// Deck A of an app model over a temporary library, with one 60 s track on a
// 120 BPM grid anchored at 0.1 s (unless a test changes it) and loaded.
struct LibraryDeckRig : UndoSteps {
    // Tests move this clock by hand, so the gap between two taps or two nudges is exact and no
    // test has to sleep.
    ManualUptime uptime{100};
    AppHarness h;
    LibraryTrack stored;
    std::unique_ptr<SQLiteDatabase> db; // a second connection, to shape rows and plant failures

    explicit LibraryDeckRig(double playhead = 12.34) {
        auto& app = h.build();
        // The refused-tool tests expect an empty undo stack without clearing it first, so nothing
        // done in this constructor may leave a step behind.
        app.setUndoManager(&undo);
        stored = insertTrack(app.library(), "/music/t.mp3", 60);
        auto opened = SQLiteDatabase::open(QDir(h.folderPath()).filePath("library.sqlite").toStdString());
        // An EXPECT, because gtest's ASSERT macros return from the function and can't be used in a
        // constructor.
        EXPECT_TRUE(opened.has_value());
        if (opened) db = std::move(*opened);
        // At 120 BPM a beat lasts 0.5 s, so beats fall at 0.1 + 0.5k. The default playhead of
        // 12.34 s is 24.48 beats past the anchor, and its nearest beat is number 24, at 12.1 s.
        // With both range columns NULL the tempo is a steady one, not a live one.
        shape("bpm = 120, grid_anchor = 0.1, bpm_low = NULL, bpm_high = NULL, analysis_version = 1");
        // The engine's track and the deck's duration are set directly rather than through a load,
        // so no decoding runs and nothing has to be awaited.
        fake().loadTrack(60);
        fake().playhead = playhead;
        deck().duration = 60;
        // Clears what the setup itself caused, so that a test can read an empty engine log as
        // proof that its edit never touched playback.
        fake().clearRecords();
    }
    AppModel& app() { return h.app(); }
    LibraryViewModel& library() { return app().library(); }
    DeckViewModel& deck() { return app().deck(0); }
    FakeDeck& fake() { return *h.fakes[0]; }

    // Rewrites the track's row, rereads the library and loads the row on the deck.
    void shape(const std::string& assignments) {
        // The assignments go into the SQL text as they are, so callers pass column names with
        // literal values; the id is bound as a parameter. A failed ASSERT here leaves shape but
        // not the calling test.
        ASSERT_TRUE(db->run("UPDATE tracks SET " + assignments + " WHERE id = ?",
                            {SQLiteDatabase::Value::integer(stored.id)}));
        // The row was changed through the second connection, behind the library model's back, so
        // the model has to reread it before track() can return the new values.
        library().reload();
        auto row = library().track(stored.id);
        ASSERT_TRUE(row.has_value());
        deck().track = *row;
    }
    // A cue stored before the test's actions; it leaves no undo step.
    void seed(const HotCue& cue) {
        // The cue goes through the library model and not through SQL, so the hub also puts it on
        // the deck, where the edits under test expect to find it. The stack is cleared afterwards,
        // so undoAll counts the test's own steps alone.
        library().saveCue(cue, stored.id, "Seed");
        endEvent();
        undo.removeAllActions();
    }
    void failCueWrites() {
        // An SQLite trigger covers one kind of statement here, hence one for each. RAISE(ABORT)
        // before the write undoes the statement, so rows stay as they were and can still be read.
        // Triggers live in the database file, so those made on this connection also stop the
        // library's own writes.
        for (const char* kind : {"INSERT", "UPDATE", "DELETE"})
            ASSERT_TRUE(db->execute(std::string("CREATE TRIGGER fail_cues_") + kind + " BEFORE " + kind +
                                    " ON cue_points BEGIN SELECT RAISE(ABORT, 'injected failure'); END"));
    }
    // Undoes everything; how many steps that took.
    int undoAll() {
        // Ends the current event first, so an edit that a test has just made counts as a finished
        // step.
        endEvent();
        int steps = 0;
        // The cap ends the loop if undoing keeps registering new steps; the count of 100 then
        // fails the caller's comparison instead of hanging the run.
        while (undo.canUndo() && steps < 100) {
            undo.undo();
            endEvent();
            ++steps;
        }
        return steps;
    }
    std::vector<HotCue> storedCues() { return library().cues(stored.id); }
    std::vector<int> deckSlots() {
        std::vector<int> found;
        for (const auto& [slot, cue] : deck().hotCues()) found.push_back(slot);
        return found;
    }
};

// ---- hot cues ----

TEST(DeckCuesInLibrary, EachEditStoresOneNamedStepAndReachesTheDeckThroughTheHub) {
    // One edit with the cues stored before it. slot names the pad to inspect afterwards, and
    // stored is what both the library and the deck must hold there.
    struct Row {
        const char* what;
        std::vector<HotCue> before;
        std::function<void(LibraryDeckRig&)> act;
        int slot;
        std::optional<HotCue> stored; // nullopt: the slot is empty afterwards
        const char* actionName;
    };
    // A new cue takes its slot number as its colour: pad 3 gives HotCue(3, 12.1, 3, ""). Renaming
    // strips blanks, tabs and newlines from both ends, so "  Drop \t\n" is stored as "Drop", and a
    // name of blanks alone becomes an empty label rather than being refused.
    const Row rows[] = {
        {"empty pad 3", {}, [](auto& r) { r.deck().hotCuePressed(3); }, 3, HotCue(3, 12.1, 3, ""), "Set Hot Cue"},
        {"empty pad 3, quantize off", {},
         [](auto& r) {
             // Without quantize the playhead is stored as it stands, 12.34, instead of the beat at
             // 12.1.
             r.deck().quantize = false;
             r.deck().hotCuePressed(3);
         },
         3, HotCue(3, 12.34, 3, ""), "Set Hot Cue"},
        {"empty pad 0 in an active loop", {},
         [](auto& r) {
             // The loop lasts 2 s, which is 4 beats of 0.5 s. The pad saves the loop's start,
             // 10.1, and that length in beats, and ignores the playhead at 12.34.
             r.deck().loopRange = Range{10.1, 12.1};
             r.deck().loopActive = true;
             r.deck().hotCuePressed(0);
         },
         0, HotCue(0, 10.1, 0, "", 4.0), "Save Loop"},
        {"plain cue made a loop", {HotCue(1, 20, 5, "Intro")},
         [](auto& r) {
             // The new saved loop takes its length in beats from the deck's current loop length;
             // position, colour and label stay as they were.
             r.deck().loopLength = 8;
             r.deck().toggleHotCueLoop(1);
         },
         1, HotCue(1, 20, 5, "Intro", 8.0), "Make Saved Loop"},
        {"loop cue made plain", {HotCue(2, 30, 2, "", 4.0)}, [](auto& r) { r.deck().toggleHotCueLoop(2); }, 2,
         HotCue(2, 30, 2, ""), "Make Plain Cue"},
        {"loop length", {HotCue(2, 30, 2, "", 4.0)},
         [](auto& r) {
             r.deck().loopLength = 8;
             r.deck().setHotCueLoopLength(2);
         },
         2, HotCue(2, 30, 2, "", 8.0), "Change Loop Length"},
        {"rename", {HotCue(1, 20, 5, "Intro")}, [](auto& r) { r.deck().renameHotCue(1, "  Drop \t\n"); }, 1,
         HotCue(1, 20, 5, "Drop"), "Rename Hot Cue"},
        {"rename to blanks", {HotCue(1, 20, 5, "Intro")}, [](auto& r) { r.deck().renameHotCue(1, "   "); }, 1,
         HotCue(1, 20, 5, ""), "Rename Hot Cue"},
        {"recolour", {HotCue(1, 20, 5, "Intro")}, [](auto& r) { r.deck().recolorHotCue(1, 11); }, 1,
         HotCue(1, 20, 11, "Intro"), "Change Cue Color"},
        {"delete", {HotCue(1, 20, 5, "Intro")}, [](auto& r) { r.deck().deleteHotCue(1); }, 1, std::nullopt,
         "Delete Hot Cue"},
    };
    for (const Row& row : rows) {
        // A fresh library and undo stack for each row, so steps and cues from one edit can't be
        // counted in the next.
        LibraryDeckRig r;
        for (const auto& cue : row.before) r.seed(cue);
        row.act(r);
        r.endEvent();
        std::optional<HotCue> found;
        for (const auto& cue : r.storedCues())
            if (cue.slot == row.slot) found = cue;
        EXPECT_EQ(found, row.stored) << row.what;
        // The delete row expects no cue, so there is no position to compare.
        if (found && row.stored) {
            EXPECT_NEAR(found->position, row.stored->position, 1e-9) << row.what;
        }
        EXPECT_EQ(r.undo.undoActionName(), row.actionName) << row.what;
        const auto onDeck = r.deck().hotCues().find(row.slot);
        // The deck must hold the slot exactly when the store does, which also covers the delete
        // row, where the cue has to vanish from the pad.
        EXPECT_EQ(onDeck != r.deck().hotCues().end(), row.stored.has_value()) << row.what;
        if (onDeck != r.deck().hotCues().end() && row.stored) {
            EXPECT_EQ(onDeck->second, *row.stored) << row.what;
        }
        // Rows without an earlier cue are the presses on an empty pad, which set a cue where the
        // deck stands and must send the engine nothing.
        if (row.before.empty()) {
            EXPECT_TRUE(r.fake().log.empty()) << row.what << ": no seek, no play";
        }
        // Exactly one step: none would mean the edit can't be undone, and two would make the user
        // undo twice for one press.
        EXPECT_EQ(r.undoAll(), 1) << row.what;
        EXPECT_EQ(r.storedCues(), row.before) << row.what << ": undone";
    }
}

// Undo and redo change the store, and the deck follows through the same callback as for a direct
// edit. The last undo shows that a redone step can be undone again.
TEST(DeckCuesInLibrary, UndoAndRedoOfAPadTakeTheCueOffTheDeckAndBack) {
    LibraryDeckRig r;
    r.deck().hotCuePressed(3);
    r.endEvent();
    EXPECT_EQ(r.deckSlots(), std::vector<int>{3});
    r.undoStep();
    EXPECT_TRUE(r.deckSlots().empty());
    EXPECT_TRUE(r.storedCues().empty());
    EXPECT_EQ(r.undo.redoActionName(), "Set Hot Cue");
    r.redoStep();
    EXPECT_EQ(r.deckSlots(), std::vector<int>{3});
    EXPECT_NEAR(r.deck().hotCues().at(3).position, 12.1, 1e-9);
    r.undoStep();
    EXPECT_TRUE(r.deckSlots().empty());
}

// With the callback cut, the cue is stored but the pad stays empty. The deck therefore doesn't
// write its own cue map on a press; a change that made it do so would fail here.
TEST(DeckCuesInLibrary, WithoutTheHubsWiringTheStoredCueNeverReachesTheDeck) {
    LibraryDeckRig r;
    r.library().onCuesChanged = nullptr;
    r.deck().hotCuePressed(3);
    r.endEvent();
    EXPECT_EQ(r.storedCues().size(), 1u);
    EXPECT_TRUE(r.deck().hotCues().empty());
}

TEST(DeckCuesInLibrary, AStoreFailureIsShownAndTheDeckShowsWhatTheStoreHolds) {
    LibraryDeckRig r;
    // Seeded before the triggers are planted, since they would refuse this write as well.
    r.seed(HotCue(1, 20, 5, "Intro"));
    r.failCueWrites();
    // One edit would insert a cue and the other would change an existing one. After both are
    // refused, the deck must show neither the new pad 3 nor the new name.
    r.deck().hotCuePressed(3);
    r.deck().renameHotCue(1, "Drop");
    r.endEvent();
    ASSERT_TRUE(r.library().message().has_value());
    // Only the beginning is compared, as the rest of the message comes from the failure
    // underneath.
    EXPECT_TRUE(r.library().message()->startsWith(QStringLiteral("Couldn’t save the hot cue: ")))
        << r.library().message()->toStdString();
    EXPECT_EQ(r.storedCues(), std::vector<HotCue>{HotCue(1, 20, 5, "Intro")});
    EXPECT_EQ(r.deckSlots(), std::vector<int>{1});
    EXPECT_EQ(r.deck().hotCues().at(1).label, "Intro");
}

TEST(DeckCuesInLibrary, BadSlotsNoLinkOrNoTrackStoreNothingAndLeaveNoStep) {
    const std::function<void(LibraryDeckRig&)> setups[] = {
        [](LibraryDeckRig&) {},
        [](LibraryDeckRig& r) { r.deck().library = nullptr; },
        [](LibraryDeckRig& r) { r.deck().track = std::nullopt; },
    };
    for (std::size_t i = 0; i < std::size(setups); ++i) {
        LibraryDeckRig r;
        // Seeded before the setup runs, while the deck still has its link and its track and can
        // receive the cue.
        r.seed(HotCue(1, 20, 5, "Intro"));
        setups[i](r);
        const bool linked = i == 0;
        // The linked deck gets slots that must be refused; INT_MAX and INT_MIN would expose
        // arithmetic on the slot that overflows. The other two cases use slots that are fine in
        // themselves, 1 holding a cue and 3 empty, so the missing link or track is what stops the
        // edit.
        for (int slot : linked ? std::vector<int>{8, -1, INT_MAX, INT_MIN} : std::vector<int>{1, 3}) {
            r.deck().hotCuePressed(slot);
            r.deck().toggleHotCueLoop(slot);
            r.deck().setHotCueLoopLength(slot);
            r.deck().renameHotCue(slot, "x");
            r.deck().recolorHotCue(slot, 2);
            r.deck().deleteHotCue(slot);
            r.endEvent();
        }
        EXPECT_EQ(r.storedCues(), std::vector<HotCue>{HotCue(1, 20, 5, "Intro")}) << "case " << i;
        EXPECT_FALSE(r.undo.canUndo()) << "case " << i;
        // A refused edit is silent: it must not show up as a store failure.
        EXPECT_FALSE(r.library().message().has_value()) << "case " << i;
    }
}

TEST(DeckCuesInLibrary, ToolsThatDoNothingLeaveNoStep) {
    const std::pair<const char*, std::function<void(LibraryDeckRig&)>> rows[] = {
        {"loop length of a plain cue", [](auto& r) { r.deck().setHotCueLoopLength(1); }},
        {"a saved loop pressed, then halved",
         [](auto& r) {
             // The engine double and the deck's own flag are separate, so both are set to make the
             // deck count as playing.
             r.fake().playing = true;
             r.deck().isPlaying = true;
             r.deck().hotCuePressed(2);
             r.endEvent();
             // Halving acts on the loop now running on the deck. The cue it came from keeps its 4
             // beats in the library.
             r.deck().halveLoop();
         }},
        {"no grid: make a loop, change its length",
         [](auto& r) {
             // Without an anchor there is no beat grid, so a loop length in beats has no duration,
             // and both tools must leave the cues alone.
             r.shape("grid_anchor = NULL");
             r.deck().toggleHotCueLoop(1);
             r.deck().setHotCueLoopLength(2);
         }},
    };
    for (const auto& [what, act] : rows) {
        LibraryDeckRig r;
        r.seed(HotCue(1, 20, 5, "Intro"));
        r.seed(HotCue(2, 10.1, 2, "", 4.0));
        act(r);
        r.endEvent();
        EXPECT_EQ(r.storedCues(), (std::vector<HotCue>{HotCue(1, 20, 5, "Intro"), HotCue(2, 10.1, 2, "", 4.0)}))
            << what;
        EXPECT_FALSE(r.undo.canUndo()) << what;
    }
}

// ---- beat grid ----

TEST(DeckGridEditsInLibrary, EachToolIsOneNamedStep) {
    struct Row {
        const char* what;
        const char* row; // the track's row before the edit
        double playhead;
        std::function<void(LibraryDeckRig&)> act;
        double bpm, anchor;
        const char* actionName;
    };
    // Anchors are kept within the first bar of four beats. Typing 128 BPM at 10.3 s gives a bar of
    // 1.875 s, and 10.3 less five bars is 0.925. Nudging 0.002 by -5 ms gives -0.003, which wraps
    // by the 2 s bar to 1.997. A tag tempo of 100 has a 2.4 s bar, so 61.7 less 25 bars is 1.7.
    // Halving and doubling leave the anchor where it was.
    const Row rows[] = {
        {"four taps, no grid", "bpm = NULL, grid_anchor = NULL", 10.3,
         [](auto& r) {
             for (int i = 0; i < 4; ++i) {
                 // Taps 0.5 s apart make 120 BPM. The playhead stays at 10.3, which is 0.3 s into
                 // a 2 s bar. Each tap ends its own event, yet together they must leave a single
                 // step.
                 r.uptime.set(100 + 0.5 * i);
                 r.deck().tap();
                 r.endEvent();
             }
         },
         120, 0.3, "Tap Tempo"},
        {"typed tempo, no grid", "bpm = NULL, grid_anchor = NULL", 10.3, [](auto& r) { r.deck().setBPM(128); }, 128,
         0.925, "Change BPM"},
        {"nudge", "bpm = 120, grid_anchor = 0.002", 10.37, [](auto& r) { r.deck().nudgeGrid(-5); }, 120, 1.997,
         "Nudge Beat Grid"},
        {"downbeat, tag tempo only", "bpm = NULL, grid_anchor = NULL, tag_bpm = 100, analysis_version = 0", 61.7,
         [](auto& r) { r.deck().setDownbeatHere(); }, 100, 1.7, "Set Downbeat"},
        {"halve", "bpm = 128, grid_anchor = 0.3", 10.37, [](auto& r) { r.deck().halveBPM(); }, 64, 0.3, "Halve BPM"},
        {"double", "bpm = 128, grid_anchor = 0.3", 10.37, [](auto& r) { r.deck().doubleBPM(); }, 256, 0.3,
         "Double BPM"},
    };
    for (const Row& row : rows) {
        LibraryDeckRig r(row.playhead);
        r.shape(row.row);
        const auto before = r.library().track(r.stored.id);
        row.act(r);
        r.endEvent();
        const auto after = r.library().track(r.stored.id);
        ASSERT_TRUE(after.has_value()) << row.what;
        // The fallbacks, 0 here and -1 for the anchor, lie far from the expected values, so a
        // missing value fails the check instead of being dereferenced.
        EXPECT_NEAR(after->bpm.value_or(0), row.bpm, 1e-9) << row.what;
        EXPECT_NEAR(after->gridAnchor.value_or(-1), row.anchor, 1e-9) << row.what;
        EXPECT_EQ(r.undo.undoActionName(), row.actionName) << row.what;
        EXPECT_NEAR(r.deck().track()->bpm.value_or(0), row.bpm, 1e-9) << row.what << ": the deck hears of it";
        EXPECT_EQ(r.undoAll(), 1) << row.what;
        const auto undone = r.library().track(r.stored.id);
        // Compared as optionals and without tolerance: a column that was NULL must come back as
        // NULL, not as a number.
        EXPECT_EQ(undone->bpm, before->bpm) << row.what << ": undone";
        EXPECT_EQ(undone->gridAnchor, before->gridAnchor) << row.what << ": undone";
    }
}

TEST(DeckGridEditsInLibrary, TwentyTapsAreOneStepRestoringTheGridFromBeforeTheFirstStore) {
    LibraryDeckRig r(10.3);
    r.shape("bpm = 125, grid_anchor = 0.2");
    for (int i = 0; i < 20; ++i) {
        r.uptime.set(100 + 0.5 * i);
        r.deck().tap();
        r.endEvent();
    }
    // Twenty taps were made, but the count stops at 16.
    EXPECT_EQ(r.deck().tapCount(), 16);
    EXPECT_NEAR(*r.library().track(r.stored.id)->bpm, 120, 1e-9);
    EXPECT_EQ(r.undo.undoActionName(), "Tap Tempo");
    EXPECT_EQ(r.undoAll(), 1);
    const auto back = r.library().track(r.stored.id);
    // Undo must return to the grid of 125 at 0.2 that stood before the tapping, not to one stored
    // by an earlier tap of the same run.
    EXPECT_EQ(back->bpm, 125);
    EXPECT_EQ(back->gridAnchor, 0.2);
}

TEST(DeckGridEditsInLibrary, NudgesWithinFourSecondsShareAStep) {
    LibraryDeckRig r(10.37);
    // The first three nudges fall within 3 s and share a step; the fourth comes 5 s after the
    // third and opens another. That makes two steps, while the four shifts of 5 ms add up to 20
    // ms, from 0.1 to 0.12.
    const double at[] = {100, 101.5, 103, 108};
    for (double t : at) {
        r.uptime.set(t);
        r.deck().nudgeGrid(5);
        r.endEvent();
    }
    EXPECT_NEAR(*r.library().track(r.stored.id)->gridAnchor, 0.12, 1e-9);
    EXPECT_EQ(r.undo.undoActionName(), "Nudge Beat Grid");
    EXPECT_EQ(r.undoAll(), 2);
    EXPECT_NEAR(*r.library().track(r.stored.id)->gridAnchor, 0.1, 1e-9);
}

TEST(DeckGridEditsInLibrary, TappingALiveTrackClearsItsRange) {
    LibraryDeckRig r(10.3);
    r.shape("bpm = 121.3, grid_anchor = NULL, bpm_low = 118, bpm_high = 124.5");
    // Guards the premise: without a live tempo at the start, the checks below would prove nothing.
    ASSERT_TRUE(r.deck().track()->isLiveTempo());
    for (int i = 0; i < 4; ++i) {
        r.uptime.set(100 + 0.5 * i);
        r.deck().tap();
        r.endEvent();
    }
    const auto row = r.library().track(r.stored.id);
    EXPECT_NEAR(*row->bpm, 120, 1e-9);
    EXPECT_NEAR(row->gridAnchor.value_or(-1), 0.3, 1e-9);
    // Tapping gives the track one steady tempo with an anchor, so both ends of the old range have
    // to go. If they stayed, the track would still count as live.
    EXPECT_EQ(row->bpmLow, std::nullopt);
    EXPECT_EQ(row->bpmHigh, std::nullopt);
    EXPECT_FALSE(row->isLiveTempo());
    EXPECT_FALSE(r.deck().track()->isLiveTempo());
    EXPECT_EQ(r.undo.undoActionName(), "Tap Tempo");
}

TEST(DeckGridEditsInLibrary, RefusedToolsStoreNothingAndLeaveNoStep) {
    struct Row {
        const char* what;
        const char* row;
        std::function<void(LibraryDeckRig&)> act;
    };
    // A tag tempo alone is not a stored grid: halving and nudging refuse it, although setting a
    // downbeat accepts it as a starting tempo. A live tempo has no anchor to nudge.
    const Row rows[] = {
        {"tempo out of range", "bpm = 120, grid_anchor = 0.1",
         [](auto& r) {
             // The two numbers lie just outside the accepted range, one at each end. NaN needs its
             // own case because it compares false with everything, so a check for too low or too
             // high alone would let it through.
             for (double bpm : {19.99, 400.01, std::nan("")}) r.deck().setBPM(bpm);
         }},
        {"halve a tag tempo", "bpm = NULL, grid_anchor = NULL, tag_bpm = 100, analysis_version = 0",
         [](auto& r) { r.deck().halveBPM(); }},
        {"nudge a tag tempo", "bpm = NULL, grid_anchor = NULL, tag_bpm = 100, analysis_version = 0",
         [](auto& r) { r.deck().nudgeGrid(5); }},
        {"nudge a live tempo", "bpm = 121.3, grid_anchor = NULL, bpm_low = 118, bpm_high = 124.5",
         [](auto& r) { r.deck().nudgeGrid(5); }},
        {"downbeat without a tempo", "bpm = NULL, grid_anchor = NULL", [](auto& r) { r.deck().setDownbeatHere(); }},
        {"a held key", "bpm = NULL, grid_anchor = NULL",
         [](auto& r) {
             for (int i = 0; i < 6; ++i) {
                 // Key repeats 0.04 s apart would mean 1500 BPM, so they must not be stored as a
                 // tempo.
                 r.uptime.set(100 + 0.04 * i);
                 r.deck().tap();
                 r.endEvent();
             }
         }},
    };
    for (const Row& row : rows) {
        LibraryDeckRig r(10.37);
        r.shape(row.row);
        const auto before = *r.library().track(r.stored.id);
        row.act(r);
        r.endEvent();
        const auto after = *r.library().track(r.stored.id);
        EXPECT_EQ(after.bpm, before.bpm) << row.what;
        EXPECT_EQ(after.gridAnchor, before.gridAnchor) << row.what;
        EXPECT_FALSE(r.undo.canUndo()) << row.what;
    }
}

TEST(DeckGridEditsInLibrary, ABridgeTrackEditsItsRowButPlaysAgainstItsMap) {
    LibraryDeckRig r(10.3);
    ImportedMetadata meta;
    meta.title = "bridge";
    meta.duration = 60;
    auto bridge = r.library().repository().insertGenerated("/music/bridge.wav", meta,
                                                           TempoMap(120, 128, 16, 16, 16, 4, 0.1), 5,
                                                           dateFromSecondsSince1970(1'700'000'000));
    ASSERT_TRUE(bridge.has_value());
    // Gives the bridge's row an ordinary grid to nudge. Both calls go to the repository directly,
    // so the library model has to reload before it can hand out the row.
    ASSERT_TRUE(r.library().repository().saveGrid(BeatGrid(120, 0.1, 4), bridge->id, false));
    r.library().reload();
    r.deck().track = *r.library().track(bridge->id);
    ASSERT_TRUE(r.deck().track()->isBridge());
    // Taken before the nudge, to show that the grid used for playing doesn't move with the row.
    const auto playing = r.deck().beatGrid();
    r.deck().nudgeGrid(5);
    r.endEvent();
    EXPECT_NEAR(r.library().track(bridge->id)->gridAnchor.value_or(-1), 0.105, 1e-9);
    EXPECT_TRUE(r.deck().track()->isBridge());
    // The row's anchor has moved by 5 ms to 0.105, yet the deck's grid is unchanged, because a
    // bridge plays against its tempo map.
    EXPECT_EQ(r.deck().beatGrid(), playing);
    EXPECT_EQ(r.undo.undoActionName(), "Nudge Beat Grid");
}

TEST(DeckGridEditsInLibrary, WithoutTheHubsWiringTheDeckKeepsItsTrack) {
    LibraryDeckRig r(10.3);
    r.library().onTrackChanged = nullptr;
    // Copies from before the edit; the deck must still equal them once the library has stored 128.
    const auto track = r.deck().track();
    const auto grid = r.deck().beatGrid();
    r.deck().setBPM(128);
    r.endEvent();
    EXPECT_EQ(r.library().track(r.stored.id)->bpm, 128);
    EXPECT_EQ(r.deck().track()->bpm, track->bpm);
    EXPECT_EQ(r.deck().beatGrid(), grid);
}

} // namespace
