/*
 * Checks what the track repository keeps, clears or replaces when an analysis succeeds, fails or
 * is reset, and how that mixes with tempos and grids set by hand. The tests write through the repo
 * of a TestLibrary, add awkward rows by raw SQL, and compare what is then read back. The two
 * builders supply constants that the assertions repeat, so a change to a builder has to be matched
 * there.
 */
#include "TestLibrary.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using qf::BeatGrid;
using qf::LiveTempo;
using qf::MusicalKey;
using qf::StructureFeatures;
using qf::TrackAnalysis;
using qf::test::TestLibrary;
using V = qf::SQLiteDatabase::Value;

namespace {

// Fills five equal planes, so fill and frame count alone tell results apart: features(3, 4) from
// an analysis can't pass for features(9, 3) saved directly.
StructureFeatures features(std::uint8_t fill, std::size_t frames) {
    std::vector<std::uint8_t> plane(frames, fill);
    return StructureFeatures(plane, plane, plane, plane, plane);
}

// Callers vary only grid and duration; key, key confidence 0.75, energy 7 and features(3, 4) are
// fixed. Without a grid the result has no tempo until a caller sets liveTempo.
TrackAnalysis analysis(std::optional<BeatGrid> grid, double duration = 200) {
    return TrackAnalysis(duration, grid, 0.9, MusicalKey(9, true), 0.75, 7, features(3, 4));
}

} // namespace

TEST(AnalysisStore, EditedGridSurvivesReanalysis) {
    TestLibrary lib;
    const auto t = lib.add("/m/a.mp3");
    ASSERT_TRUE(lib.repo->saveGrid(BeatGrid(128, 0.25, 4), t.id, true));
    // Saving a fixed grid clears the tempo range, so the range has to be written afterwards. With
    // 127 and 129 in place, a reanalysis that touched it would show.
    lib.exec("UPDATE tracks SET bpm_low = 127, bpm_high = 129 WHERE id = ?", {V::integer(t.id)});
    // The stored error lets the later check on analysisError prove that a successful analysis
    // clears it.
    ASSERT_TRUE(lib.repo->saveAnalysisFailure("Couldn\u2019t read audio: x", t.id));

    TrackAnalysis a = analysis(BeatGrid(126, 0.1, 4));
    ASSERT_TRUE(lib.repo->saveAnalysis(a, t.id));
    const auto back = lib.reread(t.id);
    EXPECT_EQ(back.bpm, 128);
    EXPECT_EQ(back.gridAnchor, 0.25);
    EXPECT_EQ(back.bpmLow, 127);
    EXPECT_EQ(back.bpmHigh, 129);
    EXPECT_TRUE(back.gridEdited);
    // From here on the values come from the new analysis: the edited flag shields tempo, anchor
    // and range, not key, energy or features.
    EXPECT_EQ(back.key, MusicalKey(9, true));
    EXPECT_EQ(back.keyConfidence, 0.75);
    EXPECT_EQ(back.energy, 7);
    EXPECT_EQ(back.analysisVersion, 2);
    EXPECT_FALSE(back.analysisError);
    EXPECT_EQ(*lib.repo->features(t.id), features(3, 4));
}

TEST(AnalysisStore, WhatAnAnalysisWritesToAnUneditedTrack) {
    struct Row {
        const char* name;
        TrackAnalysis analysis;
        std::optional<double> bpm, anchor, low, high;
        double duration; // stored duration before: 180
    };
    TrackAnalysis live = analysis(std::nullopt, 241.5);
    live.liveTempo = LiveTempo(122.4, 120.1, 124.8, 12);
    // Duration 0 must leave the stored 180 alone, whereas 241.5 in the other rows replaces it.
    TrackAnalysis none = analysis(std::nullopt, 0);
    none.key.reset();
    none.keyConfidence = 0;
    const std::vector<Row> rows{
        {"grid", analysis(BeatGrid(126, 0.1, 4), 241.5), 126.0, 0.1, std::nullopt, std::nullopt, 241.5},
        {"live tempo", live, 122.4, std::nullopt, 120.1, 124.8, 241.5},
        {"nothing, duration 0", none, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 180},
    };
    for (const auto& r : rows) {
        TestLibrary lib;
        const auto t = lib.add("/m/a.mp3");
        // Old values go in first, so an expected empty field shows that the analysis cleared it:
        // the last row must turn tempo 90, anchor 0.5 and key 3 into nothing.
        lib.exec("UPDATE tracks SET duration = 180, bpm = 90, grid_anchor = 0.5, key_index = 3 WHERE id = ?",
                 {V::integer(t.id)});
        ASSERT_TRUE(lib.repo->saveAnalysis(r.analysis, t.id)) << r.name;
        const auto back = lib.reread(t.id);
        EXPECT_EQ(back.bpm, r.bpm) << r.name;
        EXPECT_EQ(back.gridAnchor, r.anchor) << r.name;
        EXPECT_EQ(back.bpmLow, r.low) << r.name;
        EXPECT_EQ(back.bpmHigh, r.high) << r.name;
        EXPECT_EQ(back.duration, r.duration) << r.name;
        EXPECT_EQ(back.key, r.analysis.key) << r.name; // also cleared when absent
        EXPECT_EQ(back.analysisVersion, 2) << r.name;
    }
}

TEST(AnalysisStore, FailureKeepsOlderResultsAndResetQueuesAgain) {
    TestLibrary lib;
    const auto t = lib.add("/m/a.mp3");
    ASSERT_TRUE(lib.repo->saveAnalysis(analysis(BeatGrid(124, 0, 4)), t.id));
    ASSERT_TRUE(lib.repo->saveAnalysisFailure("Too short to analyze", t.id));
    auto failed = lib.reread(t.id);
    EXPECT_EQ(failed.analysisVersion, 2);
    EXPECT_EQ(failed.analysisError, "Too short to analyze");
    EXPECT_EQ(failed.bpm, 124);
    // A failure counts as done at version 2, so the track isn't due again until a reset.
    EXPECT_FALSE(failed.needsAnalysis());

    // An empty list succeeds and selects no track; taken as "no filter", it would send the whole
    // library back to analysis.
    ASSERT_TRUE(lib.repo->resetAnalysis({}));
    EXPECT_EQ(lib.reread(t.id), failed);
    ASSERT_TRUE(lib.repo->resetAnalysis({t.id, 999}));
    auto reset = lib.reread(t.id);
    EXPECT_EQ(reset.analysisVersion, 0);
    EXPECT_FALSE(reset.analysisError);
    EXPECT_EQ(reset.bpm, 124);
    EXPECT_TRUE(reset.needsAnalysis());
}

TEST(AnalysisStore, FailedResetChangesNoTrack) {
    TestLibrary lib;
    const auto a = lib.add("/m/a.mp3");
    const auto b = lib.add("/m/b.mp3");
    ASSERT_TRUE(lib.repo->saveAnalysisFailure("x", a.id));
    ASSERT_TRUE(lib.repo->saveAnalysisFailure("x", b.id));
    // Added only now, because the trigger would also refuse the failure save on b. SQLite allows
    // no bound parameters in a trigger, so the id is joined into the text.
    lib.exec("CREATE TRIGGER no_reset BEFORE UPDATE ON tracks WHEN NEW.id = " + std::to_string(b.id) +
             " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto r = lib.repo->resetAnalysis({a.id, b.id});
    ASSERT_FALSE(r);
    // Track a is listed first and isn't refused itself, so version 2 here instead of 0 shows that
    // no part of a failed reset stays.
    EXPECT_EQ(lib.reread(a.id).analysisVersion, 2);
}

TEST(AnalysisStore, SaveGridAndLiveBpm) {
    TestLibrary lib;
    const auto t = lib.add("/m/a.mp3");
    ASSERT_TRUE(lib.repo->saveLiveBPM(122.4, 120.1, 124.8, true, t.id));
    auto live = lib.reread(t.id);
    EXPECT_EQ(live.bpm, 122.4);
    EXPECT_FALSE(live.gridAnchor);
    EXPECT_EQ(live.bpmLow, 120.1);
    EXPECT_EQ(live.bpmHigh, 124.8);
    EXPECT_TRUE(live.gridEdited);
    EXPECT_TRUE(live.isLiveTempo());

    ASSERT_TRUE(lib.repo->saveGrid(BeatGrid(128, 0.25, 4), t.id, true));
    auto grid = lib.reread(t.id);
    EXPECT_EQ(grid.beatGrid(), BeatGrid(128, 0.25, 4));
    EXPECT_FALSE(grid.bpmLow || grid.bpmHigh); // a fixed grid clears the range

    ASSERT_TRUE(lib.repo->saveGrid(std::nullopt, t.id, false));
    auto cleared = lib.reread(t.id);
    EXPECT_FALSE(cleared.bpm || cleared.gridAnchor || cleared.bpmLow || cleared.bpmHigh);
    EXPECT_FALSE(cleared.gridEdited);
}

TEST(AnalysisStore, FeatureBlobs) {
    TestLibrary lib;
    const auto t = lib.add("/m/a.mp3");
    // The star unwraps the call's result, and inside it is an optional: a track without a blob is
    // a success with nothing in it, not an error.
    EXPECT_EQ(*lib.repo->features(t.id), std::nullopt);
    ASSERT_TRUE(lib.repo->saveFeatures(features(9, 3), t.id));
    EXPECT_EQ(*lib.repo->features(t.id), features(9, 3));

    // An analysis whose features have no frames keeps the older blob.
    TrackAnalysis a = analysis(BeatGrid(120, 0, 4));
    a.features = StructureFeatures();
    ASSERT_TRUE(lib.repo->saveAnalysis(a, t.id));
    EXPECT_EQ(*lib.repo->features(t.id), features(9, 3));

    struct Row {
        const char* name;
        const char* blob;
        std::int64_t version;
    };
    // Five planes take five bytes per frame, so 7 bytes fit no whole number of frames and 0 bytes
    // hold none. The third blob has the right length for one frame, which leaves version 2 as the
    // sole ground for turning it down.
    for (const Row& r : {Row{"7 bytes", "X'01020304050607'", 1}, Row{"0 bytes", "X''", 1},
                         Row{"other version", "X'0102030405'", 2}}) {
        lib.exec(std::string("UPDATE track_features SET data = ") + r.blob + ", version = ? WHERE track_id = ?",
                 {V::integer(r.version), V::integer(t.id)});
        auto f = lib.repo->features(t.id);
        ASSERT_TRUE(f) << r.name;
        EXPECT_EQ(*f, std::nullopt) << r.name;
    }

    // No track has id 999, so a database constraint has to refuse the row, or features could be
    // left without a track.
    auto orphan = lib.repo->saveFeatures(features(1, 1), 999);
    ASSERT_FALSE(orphan);
    EXPECT_EQ(orphan.error().code, SQLITE_CONSTRAINT);
}

TEST(AnalysisStore, IdsNeedingFeatures) {
    TestLibrary lib;
    const auto unanalysed = lib.add("/m/new.mp3", 10);
    const auto failed = lib.add("/m/failed.mp3", 20);
    const auto bridge = lib.repo->insertGenerated("/m/bridge.wav", qf::ImportedMetadata("b"),
                                                  qf::TempoMap(120, 124, 4, 8, 4, 4, 0), 5,
                                                  qf::dateFromSecondsSince1970(30));
    const auto withBlob = lib.add("/m/blob.mp3", 40);
    const auto older = lib.add("/m/older.mp3", 50);
    const auto newer = lib.add("/m/newer.mp3", 60);
    ASSERT_TRUE(bridge);
    ASSERT_TRUE(lib.repo->saveAnalysisFailure("x", failed.id));
    ASSERT_TRUE(lib.repo->saveAnalysis(analysis(BeatGrid(120, 0, 4)), withBlob.id)); // writes a blob
    TrackAnalysis noFeatures = analysis(BeatGrid(120, 0, 4));
    noFeatures.features.reset();
    ASSERT_TRUE(lib.repo->saveAnalysis(noFeatures, older.id));
    ASSERT_TRUE(lib.repo->saveAnalysis(noFeatures, newer.id));
    (void)unanalysed;
    // Newest first: 60 comes before 50. The other four drop out as not analysed, failed, generated
    // or already holding a blob.
    EXPECT_EQ(*lib.repo->idsNeedingFeatures(), (std::vector<std::int64_t>{newer.id, older.id}));
}
