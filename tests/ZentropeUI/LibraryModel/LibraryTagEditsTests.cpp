// Tags, ratings, colours and removal of the library model and their undo,
// and showing tracks in the file manager.
#include "LibraryEditsSupport.h"

#include "Desktop/DesktopServices.h"

namespace {

using namespace qf;
using test::drainUntil;
using test::EditsFixture;
using Value = SQLiteDatabase::Value;
using Progress = LibraryViewModel::AnalysisProgress;

// Builds tracks that count as analysed and leaves the rest to the edits fixture. Tests arrange
// rows before opening the model, then compare its copy with the row read back from the store.
class TagEdits : public EditsFixture {
protected:
    // Analysed tracks, so no analysis job touches them.
    LibraryTrack track(const std::string& name, const std::string& genre = "") {
        auto t = add(name, 1000);
        set("analysis_version = 1, bpm = 120, genre = ?", t.id, {Value::text(genre)});
        // The row that add returned predates the update, so it is read again to carry the genre
        // and tempo.
        return reread(t.id);
    }
};

TEST_F(TagEdits, ActionNamesFromTheEdit) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(track("t" + std::to_string(i)).id);
    auto& m = openWithUndo();
    // Clears earlier steps first, so the name returned can only come from this edit, and ends the
    // event before reading it.
    auto named = [&](auto edit) {
        undo.removeAllActions();
        edit();
        endEvent();
        return undo.undoActionName().toStdString();
    };
    // One star takes the singular, and a rating of 0 counts as clearing.
    const std::pair<std::int64_t, const char*> ratings[] = {
        {3, "Rate 3 Stars"}, {1, "Rate 1 Star"}, {0, "Clear Rating"}, {5, "Rate 5 Stars"}};
    for (auto [r, name] : ratings) EXPECT_EQ(named([&] { m.setRating(r, {ids[0]}); }), name);
    // Index 0 is a colour of its own, Red, so only an absent value reads as clearing. Index 9
    // gives "Colour None" and is still recorded as a step.
    const std::pair<std::optional<std::int64_t>, const char*> colours[] = {
        {std::nullopt, "Clear Colour"}, {4, "Colour Teal"}, {9, "Colour None"}, {0, "Colour Red"}};
    for (auto [c, name] : colours) EXPECT_EQ(named([&] { m.setColor(c, {ids[0]}); }), name);
    TagEdit edit;
    edit.comment = "x";
    EXPECT_EQ(named([&] { m.editTags(edit, {ids[0]}); }), "Edit Tags");
    EXPECT_EQ(named([&] { m.editTags(edit, {ids[0], ids[1], ids[2]}); }), "Edit Tags of 3 Tracks");
    EXPECT_EQ(named([&] { m.removeFromLibrary({ids[0]}); }), "Remove Track");
    // Brings the track back before the next call clears the undo steps; otherwise only four tracks
    // would be left to remove.
    undoStep();
    EXPECT_EQ(named([&] { m.removeFromLibrary({ids.begin(), ids.end()}); }), "Remove 5 Tracks");
    undoStep();
    EXPECT_EQ(undo.redoActionName(), "Remove 5 Tracks");
}

TEST_F(TagEdits, RatingUndoGivesEachTrackItsOwnRatingAndRedoKeepsTheName) {
    const auto a = track("a");
    const auto b = track("b");
    // The two tracks start from different ratings, 0 and 5, so an undo that gave both the same
    // value would show.
    ASSERT_TRUE(repo->setRating(5, {b.id}));
    auto& m = openWithUndo();
    std::vector<std::int64_t> changed;
    m.onTrackChanged = [&](const LibraryTrack& t) { changed.push_back(t.id); };
    // The unknown id 9999 is skipped without stopping the others, and the callback runs once for
    // each changed track.
    m.setRating(3, {a.id, b.id, 9999});
    EXPECT_EQ(changed, (std::vector<std::int64_t>{a.id, b.id}));
    EXPECT_EQ(m.track(a.id)->rating, 3);
    EXPECT_EQ(m.track(b.id)->rating, 3);
    undoStep();
    EXPECT_EQ(m.track(a.id)->rating, 0);
    EXPECT_EQ(m.track(b.id)->rating, 5);
    EXPECT_EQ(undo.redoActionName(), "Rate 3 Stars");
    redoStep();
    // Reads the store, since the model's copy alone would not show that redo wrote the ratings.
    EXPECT_EQ(reread(a.id).rating, 3);
    EXPECT_EQ(reread(b.id).rating, 3);
}

TEST_F(TagEdits, ManyRowsAreRebuiltOnceAndToldInOrder) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 4; ++i) ids.push_back(track("t" + std::to_string(i)).id);
    auto& m = openWithUndo();
    // Sorted by rating with the highest first, so the two edited rows move to the top and the list
    // really has to be rebuilt.
    m.sortOrder = {{TrackColumn::rating, false}}; // the edit reorders the table
    int rebuilt = 0;
    std::vector<std::vector<qint64>> redrawn;
    std::vector<std::int64_t> told;
    QObject::connect(&m, &LibraryViewModel::visibleListRebuilt, [&] { ++rebuilt; });
    QObject::connect(&m, &LibraryViewModel::tracksChanged, [&](const std::vector<qint64>& r) { redrawn.push_back(r); });
    m.onTrackChanged = [&](const LibraryTrack& t) { told.push_back(t.id); };
    // The last shown row and the first: the last one moves up.
    const auto last = m.visibleTracks()[3].id, first = m.visibleTracks()[0].id;
    // The ids were copied before the edit because the rows change places. They are passed last
    // before first, so the order told must follow the argument and not the table.
    m.setRating(2, {last, 9999, first});
    EXPECT_EQ(rebuilt, 1);
    // Both rows arrive in one signal, so a view redraws once however many tracks an edit covers.
    EXPECT_EQ(redrawn.size(), 1u);
    EXPECT_EQ(told, (std::vector<std::int64_t>{last, first}));
    EXPECT_EQ(m.visibleTracks()[0].rating, 2);
    EXPECT_EQ(m.visibleTracks()[1].rating, 2);
    for (auto id : {last, first}) EXPECT_EQ(m.track(id)->rating, 2);
}

TEST_F(TagEdits, ColourUndoAndRedo) {
    const auto a = track("a");
    const auto b = track("b");
    // One track has a colour and the other none, so undo must restore 2 for the first and no
    // value, rather than 0, for the second.
    ASSERT_TRUE(repo->setColor(2, {a.id}));
    auto& m = openWithUndo();
    m.setColor(6, {a.id, b.id});
    EXPECT_EQ(m.track(b.id)->colorTag, 6);
    undoStep();
    EXPECT_EQ(m.track(a.id)->colorTag, 2);
    EXPECT_EQ(m.track(b.id)->colorTag, std::nullopt);
    redoStep();
    EXPECT_EQ(reread(a.id).colorTag, 6);
    EXPECT_EQ(reread(b.id).colorTag, 6);
}

TEST_F(TagEdits, OnlyUnknownIdsWriteAndRecordNothing) {
    track("a");
    auto& m = openWithUndo();
    // Counting starts after the track is stored and the model is open, so only writes by the two
    // edits would show.
    countWrites("tracks");
    m.setRating(4, {9998, 9999});
    m.setColor(1, {9999});
    endEvent();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(writes(), 0);
}

TEST_F(TagEdits, AFailedRatingIsSilentAndStillAStep) {
    const auto a = track("a");
    auto& m = openWithUndo();
    // A refused write leaves the old rating and shows no message, but the step is recorded all the
    // same. Tag edits differ: their failure is reported and leaves no step.
    failOn("UPDATE", "tracks");
    m.setRating(4, {a.id});
    endEvent();
    EXPECT_FALSE(m.message());
    EXPECT_EQ(m.track(a.id)->rating, 0);
    EXPECT_EQ(undo.undoActionName(), "Rate 4 Stars");
}

TEST_F(TagEdits, GenresOfThreeTracksComeBackOneByOne) {
    const auto a = track("a", "House");
    const auto b = track("b", "Techno");
    const auto c = track("c", "Disco");
    auto& m = openWithUndo();
    TagEdit edit;
    edit.genre = "Deep";
    // One edit covers three tracks with different genres; undo needs the old value of each, not
    // one shared value.
    m.editTags(edit, {a.id, b.id, c.id});
    for (auto id : {a.id, b.id, c.id}) EXPECT_EQ(m.track(id)->genre, "Deep");
    undoStep();
    EXPECT_EQ(m.track(a.id)->genre, "House");
    EXPECT_EQ(m.track(b.id)->genre, "Techno");
    EXPECT_EQ(m.track(c.id)->genre, "Disco");
    EXPECT_EQ(undo.redoActionName(), "Edit Tags of 3 Tracks");
    redoStep();
    for (auto id : {a.id, b.id, c.id}) EXPECT_EQ(reread(id).genre, "Deep");
}

TEST_F(TagEdits, ClearingTheYearIsUndone) {
    const auto a = track("a");
    set("year = 1994", a.id);
    auto& m = openWithUndo();
    m.refreshTracks({a.id});
    TagEdit edit;
    // An empty optional inside the field means "clear the year". Assigning nullopt directly would
    // leave the year out of the edit, and nothing would change.
    edit.year = std::optional<std::int64_t>();
    m.editTags(edit, {a.id});
    EXPECT_EQ(m.track(a.id)->year, std::nullopt);
    undoStep();
    EXPECT_EQ(m.track(a.id)->year, 1994);
}

TEST_F(TagEdits, AnEmptyEditOrAFailedWriteChangesAndRecordsNothing) {
    const auto a = track("a", "House");
    auto& m = openWithUndo();
    std::vector<std::int64_t> changed;
    m.onTrackChanged = [&](const LibraryTrack& t) { changed.push_back(t.id); };
    // An edit with no field set ends without a message. It runs before writes are made to fail, so
    // the silence does not come from a failure.
    m.editTags(TagEdit{}, {a.id});
    EXPECT_FALSE(m.message());
    failOn("UPDATE", "tracks");
    TagEdit edit;
    edit.genre = "Deep";
    m.editTags(edit, {a.id});
    endEvent();
    ASSERT_TRUE(m.message());
    EXPECT_TRUE(m.message()->startsWith("Couldn’t save the tags: "));
    // Listeners are told only after a successful write, so a failed one must reach neither them
    // nor the undo steps.
    EXPECT_TRUE(changed.empty());
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(m.track(a.id)->genre, "House");
}

TEST_F(TagEdits, KnownGenresByCountThenByteOrder) {
    const char* genres[] = {"Techno", "House", "Disco", "", "House", " House", "Techno", "Disco", "House"};
    int i = 0;
    for (const char* g : genres) track("g" + std::to_string(i++), g);
    auto& m = open();
    // House counts 3, Disco and Techno 2 each, so byte order puts Disco first. " House" is not
    // trimmed and counts as its own genre with 1, and the empty genre is left out.
    EXPECT_EQ(m.knownGenres(), (std::vector<std::string>{"House", "Disco", "Techno", " House"}));
}

// Takes the place of the desktop's file manager and keeps the path list of each call, so a test
// can tell one call with two files from two calls.
class RecordingFileManager : public desktop::FileManager {
public:
    void showItems(const QStringList& paths) override { calls.push_back(paths); }
    std::vector<QStringList> calls;
};

TEST_F(TagEdits, RevealHandsTheKnownFilesOverInOneCall) {
    const auto a = track("a");
    const auto b = track("b");
    auto& m = open();
    RecordingFileManager files;
    desktop::Services services;
    services.fileManager = &files;
    desktop::setServicesForTesting(&services);
    // With no known track among the ids, the file manager isn't called at all.
    m.revealInFileManager({9998, 9999});
    EXPECT_TRUE(files.calls.empty());
    m.revealInFileManager({a.id, 9999, b.id});
    // The services are locals and the setter was given their address, so they are taken out before
    // the ASSERT below, which could leave the test early.
    desktop::setServicesForTesting(nullptr);
    ASSERT_EQ(files.calls.size(), 1u);
    EXPECT_EQ(files.calls[0], (QStringList{"/music/a.mp3", "/music/b.mp3"}));
}

// Adds control over how many analysis jobs run at once, for removals made while a queue is
// waiting.
class Removal : public TagEdits {
protected:
    // The model runs half as many jobs as there are processors, so limit(2) reports 4 and two jobs
    // start. The fixture's destructor resets the count.
    void limit(int jobs) { Tasks::setProcessorCountForTesting(jobs * 2); }
};

TEST_F(Removal, QueuedTracksLeaveTheQueueAndTheProgressFollows) {
    limit(2);
    // These tracks come from add and not from track, so they are not analysed and the model queues
    // all five.
    for (int i = 0; i < 5; ++i) add("q" + std::to_string(i), 1000 - i);
    auto& m = openWithUndo();
    ASSERT_TRUE(drainUntil([&] { return work->started().size() == 2; }));
    ASSERT_EQ(m.pendingAnalyses().size(), 3u);
    // A copy, because the removals below shorten the queue itself.
    const auto p = m.pendingAnalyses();
    EXPECT_EQ(m.analysisProgress(), Progress({0, 5}));
    m.selection = {p[0], p[1], p[2]};
    // Removing waiting tracks lowers the total, 5 to 3 and then to 2, while the done count stays
    // 0. The selection loses just the removed ids.
    m.removeFromLibrary({p[1], p[2]});
    EXPECT_EQ(m.pendingAnalyses(), std::deque<std::int64_t>{p[0]});
    EXPECT_EQ(m.analysisProgress(), Progress({0, 3}));
    EXPECT_EQ(m.selection(), LibraryViewModel::Selection{p[0]});
    m.removeFromLibrary({p[0]});
    EXPECT_EQ(m.analysisProgress(), Progress({0, 2}));
    EXPECT_TRUE(m.selection().empty());
    EXPECT_EQ(m.tracks().size(), 2u);
    // Lets the two held jobs end. The progress then disappears and both counters return to 0
    // instead of staying at 2 of 2.
    work->analysisGate.release(2);
    ASSERT_TRUE(drainUntil([&] { return !m.analysisProgress(); }));
    EXPECT_EQ(m.analysisDone(), 0);
    EXPECT_EQ(m.analysisTotal(), 0);
}

TEST_F(Removal, UndoBringsTracksBackWithTheirCratesAndCuesButNotTheirSets) {
    auto a = track("a", "House");
    const auto b = track("b", "Disco");
    // The track gets an analysis, rating, colour, cue, crate and set, so the comparison after undo
    // covers everything a removal takes away.
    ASSERT_TRUE(repo->saveAnalysis(TrackAnalysis(200, BeatGrid(124, 0.2, 4), 5, MusicalKey{9, true}, 0.8, 7,
                                                 std::nullopt),
                                   a.id));
    ASSERT_TRUE(repo->setRating(4, {a.id}));
    ASSERT_TRUE(repo->setColor(3, {a.id}));
    ASSERT_TRUE(repo->saveCue(HotCue(1, 32.0, std::nullopt, "Drop"), a.id));
    auto crate = repo->createCrate("Warm-up");
    ASSERT_TRUE(crate);
    ASSERT_TRUE(repo->addTracks({b.id, a.id}, crate->id));
    auto djSet = repo->createSet("Friday");
    ASSERT_TRUE(djSet);
    ASSERT_TRUE(repo->setTracks({a.id}, djSet->id));
    // Read again after those writes, because the restored track is compared with this copy as a
    // whole.
    a = reread(a.id);
    auto& m = openWithUndo();
    const auto requests = m.analysisRequests().size();

    // Repeated so that what the removal saved must survive being used. Each round ends with an
    // undo, which leaves the track in place for the next removal.
    for (int round = 0; round < 3; ++round) {
        m.removeFromLibrary({a.id});
        EXPECT_FALSE(m.track(a.id));
        EXPECT_FALSE(repo->track(a.id)->has_value());
        const auto catchUps = m.featureCatchUpRequests();
        undoStep();
        ASSERT_FALSE(m.message()) << m.message()->toStdString();
        EXPECT_EQ(m.track(a.id), a) << round;
        EXPECT_EQ(*repo->cues(a.id), (std::vector<HotCue>{HotCue(1, 32.0, std::nullopt, "Drop")}));
        EXPECT_EQ(*repo->trackIDsInCrate(crate->id), (std::vector<std::int64_t>{b.id, a.id}));
        // The set held this track before the removal, but membership of sets is not restored.
        EXPECT_TRUE(repo->trackIDsInSet(djSet->id)->empty());
        EXPECT_GT(m.featureCatchUpRequests(), catchUps); // its features are recomputed
        EXPECT_EQ(undo.redoActionName(), "Remove Track");
        redoStep();
        EXPECT_FALSE(m.track(a.id));
        undoStep();
        EXPECT_TRUE(m.track(a.id));
    }
    EXPECT_EQ(m.analysisRequests().size(), requests); // not analysed again
}

TEST_F(Removal, ARestoreOntoAReimportedPathFailsAndKeepsTheNewTrack) {
    const auto a = track("a");
    auto& m = openWithUndo();
    m.removeFromLibrary({a.id});
    // The path now belongs to a new row with another id, while the undo step still holds the old
    // track.
    auto again = repo->insert(a.path, ImportedMetadata("New"), dateFromSecondsSince1970(2000));
    ASSERT_TRUE(again);
    ASSERT_TRUE(repo->saveCue(HotCue(0, 1.0), again->id));
    m.reload();
    undoStep();
    ASSERT_TRUE(m.message());
    EXPECT_TRUE(m.message()->startsWith("Couldn’t restore tracks: ")) << m.message()->toStdString();
    // The failed undo must leave nothing to redo, and the checks below show that the new track,
    // its cue and its title are untouched and no part of the old one came back.
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(reread(again->id).title, "New");
    EXPECT_EQ(repo->cues(again->id)->size(), 1u);
    EXPECT_FALSE(repo->track(a.id)->has_value());
}

TEST_F(Removal, AFailedRemovalIsReportedAndRecordsNothing) {
    const auto a = track("a");
    auto& m = openWithUndo();
    // Selected beforehand, to show that the selection is trimmed only when the removal succeeds.
    m.selection = {a.id};
    failOn("DELETE", "tracks");
    m.removeFromLibrary({a.id});
    endEvent();
    ASSERT_TRUE(m.message());
    EXPECT_TRUE(m.message()->startsWith("Couldn’t remove tracks: "));
    EXPECT_TRUE(m.track(a.id));
    EXPECT_EQ(m.selection(), LibraryViewModel::Selection{a.id});
    EXPECT_FALSE(undo.canUndo());
}

} // namespace

namespace {

TEST_F(TagEdits, AGeneratedTrackReplacesTheRowAtItsPathAndComesBackAsListed) {
    const auto plain = track("Bridge x.wav");
    auto& m = openWithUndo();
    ImportedMetadata meta("Bridge · Loop 120 → 128");
    meta.duration = 7.5;
    const TempoMap map(120, 128, 4, 4, 4, 4, 0);
    // The path is already taken by a plain track, so adding replaces that row: the result has a
    // new id and the old id is gone.
    const auto added = m.addGeneratedTrack(plain.path, meta, map, 7);
    ASSERT_TRUE(added);
    EXPECT_NE(added->id, plain.id);
    EXPECT_EQ(added->tempoMap, map);
    EXPECT_EQ(added->energy, 7);
    EXPECT_EQ(m.track(added->id), added) << "the library's copy, after the reload";
    EXPECT_FALSE(m.track(plain.id));
    EXPECT_FALSE(m.message());

    // The trigger aborts each insert into tracks, so the second add fails in the database itself.
    lib.exec("CREATE TRIGGER refuse BEFORE INSERT ON tracks BEGIN SELECT RAISE(ABORT, 'no inserts'); END");
    const auto before = m.tracks().size();
    EXPECT_FALSE(m.addGeneratedTrack(plain.path + ".2", meta, map, 7));
    ASSERT_TRUE(m.message());
    EXPECT_TRUE(m.message()->startsWith(QStringLiteral("Couldn’t add the bridge to the library: ")));
    // The database's own text is carried into the message after the fixed opening, so the user
    // sees the cause.
    EXPECT_TRUE(m.message()->contains(QStringLiteral("no inserts"))) << m.message()->toStdString();
    EXPECT_EQ(m.tracks().size(), before);
}

} // namespace
