// Tempo, beat-grid and hot-cue edits of the library model and their undo.
#include "LibraryEditsSupport.h"

#include "Tasks/Clock.h"

#include <QDateTime>

#include <cmath>

namespace {

using namespace qf;
using test::EditsFixture;
using Value = SQLiteDatabase::Value;

class GridEdits : public EditsFixture {};

TEST_F(GridEdits, FiveQuickTapsAreOneStepRestoringTheGridFromBeforeThem) {
    const auto t = gridTrack("a", 120, 0.5, false);
    auto& m = openWithUndo();
    ManualUptime clock(100.0);
    const QString key = "tap-" + QString::number(t.id);
    // The gaps are 1.2, 1.8, 3.5 and 3.9 seconds, each under four, but the whole run takes 10.4.
    // The window is therefore measured from the latest tap, not from the first.
    const double times[] = {100.0, 101.2, 103.0, 106.5, 110.4};
    for (int i = 0; i < 5; ++i) {
        clock.set(times[i]);
        m.setGrid(BeatGrid(121 + i, 0.25, 4), t.id, "Tap Tempo", key);
        // Each tap ends its own event, so grouping by event cannot join them. The shared key has
        // to.
        endEvent();
    }
    EXPECT_EQ(undo.undoActionName(), "Tap Tempo");
    undoStep();
    EXPECT_FALSE(undo.canUndo());
    auto back = reread(t.id);
    // The tempo is the one from before the first tap. Had each tap replaced the remembered state,
    // 124 would come back.
    EXPECT_EQ(back.bpm, 120);
    EXPECT_EQ(back.gridAnchor, 0.5);
    EXPECT_FALSE(back.gridEdited);
    EXPECT_EQ(m.track(t.id)->bpm, 120);
    redoStep();
    back = reread(t.id);
    // Redo goes straight to the last tap, 121 + 4 = 125, without passing through those between.
    EXPECT_EQ(back.bpm, 125);
    EXPECT_TRUE(back.gridEdited);
}

TEST_F(GridEdits, CoalescingNeedsTheSameKeyStrictlyWithinFourSecondsOfUptime) {
    const auto a = gridTrack("a", 120, 0, false);
    const auto b = gridTrack("b", 120, 0, false);
    auto tap = [](std::int64_t id) { return "tap-" + QString::number(id); };
    // One call to setGrid. The time is in seconds from the case's base, and an edit without a key
    // can never join another.
    struct Edit {
        double at;
        std::int64_t id;
        const char* name;
        std::optional<QString> key;
        bool undoFirst = false; // undo right before this edit
    };
    // The steps are the undos still available once all edits of the case have run.
    struct Case {
        const char* what;
        std::vector<Edit> edits;
        int steps;
    };
    // The limit itself is outside the window: 4.0 seconds apart gives two steps, 3.999 gives one.
    // An edit without a key also ends the run, so a tap half a second after it does not reach back
    // to the earlier tap.
    const Case cases[] = {
        {"4.0 s apart", {{100.0, a.id, "Tap Tempo", tap(a.id)}, {104.0, a.id, "Tap Tempo", tap(a.id)}}, 2},
        {"just below 4 s", {{100.0, a.id, "Tap Tempo", tap(a.id)}, {103.999, a.id, "Tap Tempo", tap(a.id)}}, 1},
        {"an edit without a key between",
         {{100.0, a.id, "Tap Tempo", tap(a.id)},
          {100.5, a.id, "Change BPM", std::nullopt},
          {101.0, a.id, "Tap Tempo", tap(a.id)}},
         3},
        {"two tracks' nudges",
         {{100.0, a.id, "Nudge Beat Grid", "nudge-" + QString::number(a.id)},
          {100.5, b.id, "Nudge Beat Grid", "nudge-" + QString::number(b.id)}},
         2},
        {"a tap after an undo",
         {{100.0, a.id, "Tap Tempo", tap(a.id)}, {101.0, a.id, "Tap Tempo", tap(a.id)},
          {102.0, a.id, "Tap Tempo", tap(a.id), true}},
         1}, // the first step was undone; the new tap is a step of its own
    };
    auto& m = openWithUndo();
    double base = 0; // each case far from the last one's key time
    for (const auto& c : cases) {
        undo.removeAllActions();
        // The first case ends at 1104 and the second starts at 2100, so a key left over from one
        // case cannot join the next.
        base += 1000;
        ManualUptime clock(base + c.edits.front().at);
        // The tempo rises with each edit, so no edit repeats the grid of the one before it.
        double bpm = 130;
        for (const auto& e : c.edits) {
            // In the last case the two joined taps are undone before the third comes, one second
            // later. Joining it to the undone step would leave nothing to undo for it.
            if (e.undoFirst) undoStep();
            clock.set(base + e.at);
            m.setGrid(BeatGrid(bpm++, 0, 4), e.id, e.name, e.key);
            endEvent();
        }
        int steps = 0;
        // Undoing until the stack is empty counts the steps, and also takes the tracks back to
        // their first grid for the next case.
        while (undo.canUndo()) {
            undoStep();
            ++steps;
        }
        EXPECT_EQ(steps, c.steps) << c.what;
    }
}

TEST_F(GridEdits, CoalescingIgnoresTheWallClock) {
    const auto t = gridTrack("a", 120, 0, false);
    auto& m = openWithUndo();
    ManualUptime clock(500.0);
    ManualWallClock wall(QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC));
    const QString key = "tap-" + QString::number(t.id);
    m.setGrid(BeatGrid(121, 0, 4), t.id, "Tap Tempo", key);
    endEvent();
    // The wall clock goes back an hour while the uptime moves one second, as when the system time
    // is corrected. The two taps must still be one step.
    wall.advance(-3600);
    clock.advance(1.0);
    m.setGrid(BeatGrid(122, 0, 4), t.id, "Tap Tempo", key);
    undoStep();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(reread(t.id).bpm, 120);
}

TEST_F(GridEdits, UnknownTracksAndUnusableGridsWriteAndRecordNothing) {
    const auto t = gridTrack("a", 120, 0.5, false);
    auto& m = openWithUndo();
    m.setGrid(BeatGrid(128, 0, 4), 9999, "Change BPM");
    const double nan = std::nan("");
    const double inf = INFINITY;
    // The bad values come one at a time: NaN, zero, negative and infinite tempos, then NaN and
    // infinite anchors beside a good tempo. Each has to be refused by itself.
    for (auto grid : {BeatGrid::unnormalized(nan, 0, 4), BeatGrid::unnormalized(0, 0, 4),
                      BeatGrid::unnormalized(-120, 0, 4), BeatGrid::unnormalized(inf, 0, 4),
                      BeatGrid::unnormalized(120, nan, 4), BeatGrid::unnormalized(120, inf, 4)})
        m.setGrid(grid, t.id, "Change BPM");
    for (double factor : {nan, 0.0, -2.0, inf}) m.scaleBPM({t.id}, factor, "Double BPM");
    endEvent();
    EXPECT_FALSE(undo.canUndo());
    // Comparing the whole row also catches a write that changed only the edited flag.
    EXPECT_EQ(reread(t.id), t);
}

// A grid edit registers its undo even when the write fails, unlike setLiveBPM below, which
// registers nothing.
TEST_F(GridEdits, AFailedGridWriteKeepsTheRowSetsTheMessageAndStillRegisters) {
    const auto t = gridTrack("a", 120, 0.5, false);
    auto& m = openWithUndo();
    failOn("UPDATE", "tracks");
    m.setGrid(BeatGrid(128, 0, 4), t.id, "Change BPM");
    ASSERT_TRUE(m.message());
    EXPECT_TRUE(m.message()->startsWith("Couldn’t save the beat grid: ")) << m.message()->toStdString();
    EXPECT_TRUE(m.message()->contains("injected failure"));
    // The model still shows 120, so it does not run ahead of what the store accepted.
    EXPECT_EQ(m.track(t.id)->bpm, 120);
    endEvent();
    EXPECT_EQ(undo.undoActionName(), "Change BPM");
}

TEST_F(GridEdits, ScaleBPMOverGridLiveBridgeAndTagOnlyTracks) {
    // A field without a value is a NULL column. The last flag stands for both the edited mark and
    // the undo step, which must agree.
    struct Case {
        const char* what;
        std::optional<double> bpm, anchor, low, high;
        double factor;
        std::optional<double> newBPM, newAnchor, newLow, newHigh;
        bool changed;
    };
    const std::nullopt_t none = std::nullopt;
    // An anchor is moved back into the first bar of the new tempo. At 240 BPM a 4-beat bar lasts 4
    // * 60 / 240 = 1 second, so 1.9 becomes 0.9; at 186 it lasts about 1.29, so 1.5 becomes about
    // 0.21. At 256 the bar is 0.9375 and 0.3 stays. Results above 400, such as 420 or 450, leave
    // the track as it was.
    const Case cases[] = {
        {"128 x2", 128, 0.3, none, none, 2, 256, 0.3, none, none, true},
        {"120 x2, anchor past a new bar", 120, 1.9, none, none, 2, 240, 0.9, none, none, true},
        {"124 x1.5", 124, 1.5, none, none, 1.5, 186, 1.5 - 240.0 / 186.0, none, none, true},
        {"210 x2 is above 400", 210, 0.1, none, none, 2, 210, 0.1, none, none, false},
        {"300 x1.5 is above 400", 300, 0.1, none, none, 1.5, 300, 0.1, none, none, false},
        {"40 x0.5 is 20, allowed", 40, 0.1, none, none, 0.5, 20, 0.1, none, none, true},
        {"live 120 x0.5", 120, none, 118, 122, 0.5, 60, none, 59, 61, true},
    };
    std::vector<std::int64_t> ids;
    int i = 0;
    for (const auto& c : cases) {
        auto t = add("t" + std::to_string(i++), 1000);
        set("bpm = ?, grid_anchor = ?, bpm_low = ?, bpm_high = ?, analysis_version = 1", t.id,
            {Value::optionalReal(c.bpm), Value::optionalReal(c.anchor), Value::optionalReal(c.low),
             Value::optionalReal(c.high)});
        ids.push_back(t.id);
    }
    // The bridge's tempo map runs from 120 to 128, so it has no single tempo to scale.
    auto bridge = repo->insertGenerated("/music/bridge.wav", ImportedMetadata("Bridge"),
                                        TempoMap(120, 128, 16, 32, 16, 4, 0), 5, dateFromSecondsSince1970(900));
    ASSERT_TRUE(bridge);
    // This track knows its tempo only from the tag; the bpm column stays NULL.
    auto tagOnly = add("tagonly", 1000);
    set("tag_bpm = 126, analysis_version = 1", tagOnly.id);
    const auto bridgeBefore = reread(bridge->id);
    auto& m = openWithUndo();
    i = 0;
    for (const auto& c : cases) {
        // An empty stack before each case keeps a step of the previous one from passing for this
        // one's.
        undo.removeAllActions();
        m.scaleBPM({ids[i]}, c.factor, "Scale");
        endEvent();
        // The index moves on here, after the scale above has used it, so the row and the case stay
        // in step.
        auto row = reread(ids[i++]);
        ASSERT_TRUE(row.bpm) << c.what;
        // Tempo and anchor are results of floating-point arithmetic and get a tolerance; the live
        // range halves exactly and is compared as it is.
        EXPECT_NEAR(*row.bpm, *c.newBPM, 1e-9) << c.what;
        EXPECT_EQ(row.gridAnchor.has_value(), c.newAnchor.has_value()) << c.what;
        if (c.newAnchor && row.gridAnchor) EXPECT_NEAR(*row.gridAnchor, *c.newAnchor, 1e-12) << c.what;
        EXPECT_EQ(row.bpmLow, c.newLow) << c.what;
        EXPECT_EQ(row.bpmHigh, c.newHigh) << c.what;
        EXPECT_EQ(row.gridEdited, c.changed) << c.what;
        EXPECT_EQ(undo.canUndo(), c.changed) << c.what;
        // A scale that would pass the limit is skipped silently, without a message.
        EXPECT_FALSE(m.message()) << c.what;
        EXPECT_EQ(m.track(row.id)->bpm, row.bpm) << c.what;
    }
    undo.removeAllActions();
    // Neither track can be scaled: the bridge row stays whole, and the tag's 126 must not turn
    // into a stored bpm of 252.
    m.scaleBPM({bridge->id, tagOnly.id}, 2, "Double BPM");
    endEvent();
    EXPECT_EQ(reread(bridge->id), bridgeBefore);
    EXPECT_EQ(reread(tagOnly.id).bpm, std::nullopt);
    EXPECT_FALSE(undo.canUndo());

    // The live track's undo gives back the tempo and range, and cannot be redone.
    undo.removeAllActions();
    // The live track comes last in the table and was already halved, so it starts from 60 with a
    // range of 59 to 61. The undo returns there, not to the original 120.
    const auto live = ids.back();
    m.scaleBPM({live}, 2, "Double BPM");
    undoStep();
    auto row = reread(live);
    EXPECT_EQ(row.bpm, 60);
    EXPECT_EQ(row.bpmLow, 59);
    EXPECT_EQ(row.bpmHigh, 61);
    EXPECT_FALSE(undo.canRedo());
}

TEST_F(GridEdits, OneScaleOverSeveralTracksIsOneStep) {
    const auto grid = gridTrack("g", 128, 0.3, false);
    const auto live = liveTrack("l", 120, 118, 122);
    auto bridge = repo->insertGenerated("/music/bridge.wav", ImportedMetadata("Bridge"),
                                        TempoMap(120, 128, 16, 32, 16, 4, 0), 5, dateFromSecondsSince1970(900));
    ASSERT_TRUE(bridge);
    auto& m = openWithUndo();
    // The call mixes a grid, a live tempo, a bridge and an unknown id. The last two are passed
    // over, and the two real changes share one step though they are stored in different forms.
    m.scaleBPM({grid.id, live.id, bridge->id, 9999}, 2, "Double BPM");
    endEvent();
    EXPECT_EQ(reread(grid.id).bpm, 256);
    EXPECT_EQ(reread(live.id).bpm, 240);
    EXPECT_EQ(undo.undoActionName(), "Double BPM");
    undoStep();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(reread(grid.id), grid);
    EXPECT_EQ(reread(live.id), live);
    // The model's rows are compared as well as the stored ones, so an undo that wrote the store
    // but left the list stale would fail.
    EXPECT_EQ(m.track(grid.id), grid);
    EXPECT_EQ(m.track(live.id), live);
}

TEST_F(GridEdits, AFailingLiveTrackIsReportedAndTheNextStillScales) {
    const auto first = liveTrack("a", 120, 118, 122);
    const auto second = liveTrack("b", 100, 98, 102);
    auto& m = openWithUndo();
    // The condition limits the failure to the first track's row, so the second shows whether the
    // loop goes on after an error.
    failOn("UPDATE", "tracks", "NEW.id = " + std::to_string(first.id));
    m.scaleBPM({first.id, second.id}, 0.5, "Halve BPM");
    endEvent();
    ASSERT_TRUE(m.message());
    EXPECT_TRUE(m.message()->startsWith("Couldn’t save the BPM: "));
    EXPECT_EQ(m.track(first.id)->bpm, 120);
    EXPECT_EQ(reread(second.id).bpm, 50);
    // The trigger has to go first, or it would also abort the direct update of the same row below.
    stopFailing("UPDATE", "tracks");
    // 77 is a marker written past the model. If the undo step had kept a record of the failed
    // track, it would overwrite this with 120.
    lib.exec("UPDATE tracks SET bpm = 77 WHERE id = ?", {Value::integer(first.id)});
    undoStep();
    EXPECT_EQ(reread(second.id).bpm, 100);
    EXPECT_EQ(reread(first.id).bpm, 77); // it had no record
}

// Restores read back from a fresh store on the same file.
TEST_F(GridEdits, UndoGivesBackTheWholeTempoOfEitherForm) {
    const auto live = liveTrack("l", 122.4, 120.1, 124.8);
    const auto grid = gridTrack("g", 126, 0.5, false);
    auto& m = openWithUndo();
    // Opens a second repository on the same file, so the values come from what was written and not
    // from anything the model holds in memory.
    auto fresh = [&](std::int64_t id) {
        auto repo2 = LibraryRepository::open(std::filesystem::path(lib.folder.file("library.sqlite")));
        EXPECT_TRUE(repo2);
        auto t = (*repo2)->track(id);
        EXPECT_TRUE(t && *t);
        return **t;
    };

    // A grid replaces a live tempo completely: the range is cleared and an anchor set. The undo
    // therefore has to restore three tempo columns and clear the anchor, not just reset the bpm.
    m.setGrid(BeatGrid(128, 0.25, 4), live.id, "Tap Tempo", "tap-" + QString::number(live.id));
    undoStep();
    auto row = fresh(live.id);
    EXPECT_EQ(row.bpm, 122.4);
    EXPECT_EQ(row.bpmLow, 120.1);
    EXPECT_EQ(row.bpmHigh, 124.8);
    EXPECT_EQ(row.gridAnchor, std::nullopt);
    EXPECT_EQ(row.gridEdited, live.gridEdited);
    redoStep();
    row = fresh(live.id);
    EXPECT_EQ(row.bpm, 128);
    EXPECT_EQ(row.gridAnchor, 0.25);
    EXPECT_EQ(row.bpmLow, std::nullopt);
    EXPECT_EQ(row.bpmHigh, std::nullopt);
    EXPECT_TRUE(row.gridEdited);

    undo.removeAllActions();
    // The opposite way: a live tempo drops the anchor, and the undo must bring the grid back. This
    // kind of undo leaves no redo, while the grid edit above had one.
    m.setLiveBPM(124, 122, 126, grid.id, "Change BPM");
    EXPECT_EQ(m.track(grid.id)->bpm, 124);
    EXPECT_EQ(m.track(grid.id)->gridAnchor, std::nullopt);
    undoStep();
    row = fresh(grid.id);
    EXPECT_EQ(row.bpm, 126);
    EXPECT_EQ(row.gridAnchor, 0.5);
    EXPECT_FALSE(row.gridEdited);
    EXPECT_FALSE(undo.canRedo());

    // A track that had no tempo gets "no tempo" back.
    auto plain = m.tracks()[0].id == live.id ? grid.id : live.id;
    lib.exec("UPDATE tracks SET bpm = NULL, grid_anchor = NULL, bpm_low = NULL, bpm_high = NULL WHERE id = ?",
             {Value::integer(plain)});
    // The columns were cleared on the other connection, so the model must read the row again
    // before the edit. Otherwise it would still hold the old tempo as the state to return to.
    m.refreshTracks({plain});
    undo.removeAllActions();
    m.setLiveBPM(90, std::nullopt, std::nullopt, plain, "Change BPM");
    undoStep();
    // The tempo must come back as NULL, not as zero.
    EXPECT_EQ(fresh(plain).bpm, std::nullopt);
}

TEST_F(GridEdits, AFailedLiveBPMWriteRegistersNothing) {
    const auto t = gridTrack("a", 126, 0.5, false);
    auto& m = openWithUndo();
    failOn("UPDATE", "tracks");
    m.setLiveBPM(124, std::nullopt, std::nullopt, t.id, "Change BPM");
    endEvent();
    ASSERT_TRUE(m.message());
    EXPECT_TRUE(m.message()->startsWith("Couldn’t save the BPM: "));
    EXPECT_FALSE(undo.canUndo());
    // The whole row in the model is unchanged, anchor included, so the grid was not dropped ahead
    // of the failed write.
    EXPECT_EQ(m.track(t.id), t);
}

TEST_F(GridEdits, AGridUndoForARemovedTrackDoesNothing) {
    const auto t = gridTrack("a", 120, 0.5, false);
    auto& m = openWithUndo();
    m.setGrid(BeatGrid(128, 0, 4), t.id, "Change BPM");
    endEvent();
    ASSERT_TRUE(repo->removeTracks({t.id}));
    // The reload makes the model forget the track while the undo step still refers to it. That
    // step must then end quietly, without a message and without a redo that could not do anything
    // either.
    m.reload();
    undoStep();
    EXPECT_FALSE(m.message());
    EXPECT_FALSE(undo.canRedo());
}

class CueEdits : public EditsFixture {
protected:
    // Each notice in order of arrival, with the track and the full list it carried, so tests can
    // check both how many came and what they said.
    std::vector<std::pair<std::int64_t, std::vector<HotCue>>> told;
    // Cue tests open the model here and not with openWithUndo, or no notices would be recorded.
    LibraryViewModel& openCues() {
        auto& m = openWithUndo();
        m.onCuesChanged = [this](std::int64_t id, const std::vector<HotCue>& list) { told.emplace_back(id, list); };
        return m;
    }
    // Reads the store and writes each cue as slot and label, such as "2:Drop". A cue without a
    // label ends at the colon.
    std::vector<std::string> labels(std::int64_t id) {
        std::vector<std::string> out;
        auto list = repo->cues(id);
        for (const auto& c : *list) out.push_back(std::to_string(c.slot) + ":" + c.label);
        return out;
    }
};

TEST_F(CueEdits, ReplacingACueUndoesAndRedoesWithOneNoticePerWrite) {
    const auto t = gridTrack("a", 120, 0, false);
    // Both cues are stored before the model opens, so they cause no notices. Slot 2 goes in first
    // but is listed after slot 0: the order is by slot.
    ASSERT_TRUE(repo->saveCue(HotCue(2, 64.0, std::nullopt, "Drop"), t.id));
    ASSERT_TRUE(repo->saveCue(HotCue(0, 1.0, std::nullopt, "Start"), t.id));
    auto& m = openCues();
    m.saveCue(HotCue(2, 70.0, std::nullopt, "Build"), t.id, "Rename Hot Cue");
    EXPECT_EQ(labels(t.id), (std::vector<std::string>{"0:Start", "2:Build"}));
    undoStep();
    EXPECT_EQ(labels(t.id), (std::vector<std::string>{"0:Start", "2:Drop"}));
    // Index 1 is the cue in slot 2. Its position is back at 64 as well, so the undo restores the
    // whole cue and not just the label.
    EXPECT_EQ(repo->cues(t.id)->at(1).position, 64.0);
    redoStep();
    EXPECT_EQ(labels(t.id), (std::vector<std::string>{"0:Start", "2:Build"}));
    undoStep();
    EXPECT_EQ(labels(t.id), (std::vector<std::string>{"0:Start", "2:Drop"}));
    EXPECT_EQ(undo.redoActionName(), "Rename Hot Cue");
    // One save, two undos and one redo make four writes and four notices. Each carries both cues,
    // since replacing never leaves the slot empty in between.
    ASSERT_EQ(told.size(), 4u);
    for (const auto& [id, list] : told) {
        EXPECT_EQ(id, t.id);
        EXPECT_EQ(list.size(), 2u);
    }
    EXPECT_EQ(told.back().second, *repo->cues(t.id));
}

TEST_F(CueEdits, ACueInAnEmptySlotIsDeletedByUndoAndBackByRedo) {
    const auto t = gridTrack("a", 120, 0, false);
    auto& m = openCues();
    // The slot was free, so there is no older cue to put back and the undo has to delete this one.
    m.saveCue(HotCue(5, 12.5), t.id, "Set Hot Cue");
    undoStep();
    EXPECT_TRUE(repo->cues(t.id)->empty());
    redoStep();
    EXPECT_EQ(labels(t.id), std::vector<std::string>{"5:"});
    EXPECT_EQ(told.size(), 3u);
    // The second notice belongs to the undo. It is sent even though the list is now empty, so a
    // listener learns that the last cue is gone.
    EXPECT_TRUE(told[1].second.empty());
}

TEST_F(CueEdits, DeletingNamesTheStepAndAnEmptySlotDoesNothing) {
    const auto t = gridTrack("a", 120, 0, false);
    ASSERT_TRUE(repo->saveCue(HotCue(3, 30.0, std::nullopt, "Break"), t.id));
    auto& m = openCues();
    // Slot 4 holds nothing, so the call leaves no step and sends no notice.
    m.deleteCue(4, t.id);
    endEvent();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_TRUE(told.empty());
    m.deleteCue(3, t.id);
    endEvent();
    EXPECT_EQ(undo.undoActionName(), "Delete Hot Cue");
    EXPECT_TRUE(repo->cues(t.id)->empty());
    undoStep();
    EXPECT_EQ(labels(t.id), std::vector<std::string>{"3:Break"});
    // One notice for the delete and one for its undo; the call on the empty slot added none.
    EXPECT_EQ(told.size(), 2u);
}

TEST_F(CueEdits, AFailedWriteStillTellsTheDecksAndRegisters) {
    const auto t = gridTrack("a", 120, 0, false);
    ASSERT_TRUE(repo->saveCue(HotCue(1, 8.0, std::nullopt, "Intro"), t.id));
    auto& m = openCues();
    // Only inserts fail, and the planted trigger comes after the first cue is stored, so that cue
    // stays in place.
    failOn("INSERT", "cue_points");
    m.saveCue(HotCue(2, 70.0), t.id, "Set Hot Cue");
    endEvent();
    ASSERT_TRUE(m.message());
    EXPECT_TRUE(m.message()->startsWith("Couldn’t save the hot cue: "));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].second.size(), 1u); // the list as stored
    // Like a failed grid write, a failed cue write still leaves its undo step.
    EXPECT_EQ(undo.undoActionName(), "Set Hot Cue");
}

} // namespace
