/*
 * Removes tracks from a test library, restores them from the snapshot that the removal returned,
 * and compares what comes back with what was there. The snapshot holds the tracks, their crate
 * places and their cues; set places, features and the link to logged plays are lost with the
 * removal. Restoring must leave alone whatever was attached or imported in between, and a restore
 * that hits a constraint must change nothing. Some checks go past the repository and count rows
 * directly in SQL, to catch leftovers.
 */
#include "Library/LibraryRepository.h"
#include "TestLibrary.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using qf::CrateMembership;
using qf::HotCue;
using qf::LibraryTrack;
using qf::PlayRecord;
using qf::test::TestLibrary;
using V = qf::SQLiteDatabase::Value;
using IDs = std::vector<std::int64_t>;

namespace {

// Five equal planes of four bytes, enough for a feature blob that can be saved and found again.
qf::StructureFeatures features(std::uint8_t fill) {
    const std::vector<std::uint8_t> plane(4, fill);
    return qf::StructureFeatures(plane, plane, plane, plane, plane);
}

// A track that carries something in every table that hangs on it.
struct Dressed {
    // Read back after all the changes, so it already carries the play count, rating, color and
    // live tempo and can be compared whole.
    LibraryTrack track;
    std::int64_t crateA, crateB, set;
};

Dressed dress(TestLibrary& lib, const LibraryTrack& t) {
    // Failures are recorded with EXPECT, since a function that returns a value can't use ASSERT.
    // The three cues fill different fields, so a restore that loses one of them shows.
    EXPECT_TRUE(lib.repo->saveCue(HotCue(0, 1.5, 2, "Intro"), t.id));
    EXPECT_TRUE(lib.repo->saveCue(HotCue(3, 60.0, std::nullopt, "", 8.0), t.id));
    EXPECT_TRUE(lib.repo->saveCue(HotCue(7, 200.0), t.id));
    const auto a = *lib.repo->createCrate("A");
    const auto b = *lib.repo->createCrate("B");
    EXPECT_TRUE(lib.repo->addTracks({t.id}, a.id));
    // Written directly to get position 4 in a crate with no other tracks. A restore that numbered
    // places afresh would give 0 and be noticed.
    lib.exec("INSERT INTO crate_tracks (crate_id, track_id, position) VALUES (?, ?, 4)", {V::integer(b.id), V::integer(t.id)});
    const auto set = *lib.repo->createSet("Friday");
    EXPECT_TRUE(lib.repo->setTracks({t.id}, set.id));
    EXPECT_TRUE(lib.repo->saveFeatures(features(1), t.id));
    EXPECT_TRUE(lib.repo->logPlay(PlayRecord{.trackID = t.id, .playedAt = qf::dateFromSecondsSince1970(500), .title = t.title}));
    EXPECT_TRUE(lib.repo->setRating(4, {t.id}));
    EXPECT_TRUE(lib.repo->setColor(5, {t.id}));
    EXPECT_TRUE(lib.repo->saveLiveBPM(122.4, 120.1, 124.8, true, t.id));
    return {lib.reread(t.id), a.id, b.id, set.id};
}

} // namespace

TEST(TrackRemoval, RemoveThenRestoreBringsBackRowsCuesAndCrates) {
    TestLibrary lib;
    // A track that takes no part, compared at the end to show that neither call touched it.
    const auto other = lib.add("/m/other.mp3");
    const Dressed d = dress(lib, lib.add("/m/song.mp3", 1234.5, "Song"));
    const auto cues = *lib.repo->cues(d.track.id);
    ASSERT_EQ(d.track.playCount, 1);

    auto snapshot = lib.repo->removeTracks({d.track.id});
    ASSERT_TRUE(snapshot) << snapshot.error().description();
    EXPECT_EQ(snapshot->tracks, std::vector<LibraryTrack>{d.track});
    EXPECT_EQ(snapshot->memberships,
              (std::vector<CrateMembership>{{d.crateA, d.track.id, 0}, {d.crateB, d.track.id, 4}}));
    EXPECT_EQ(snapshot->cues.at(d.track.id), cues);
    EXPECT_FALSE(*lib.repo->track(d.track.id));
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM cue_points"), 0);
    // The play itself stays in the history; only its link to the track is cleared.
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM history WHERE track_id IS NULL"), 1);

    ASSERT_TRUE(lib.repo->restore(*snapshot));
    LibraryTrack expected = d.track;
    expected.playCount = 0; // the plays stay unlinked
    expected.lastPlayed.reset();
    EXPECT_EQ(lib.reread(d.track.id), expected);
    EXPECT_EQ(lib.repo->cues(d.track.id), cues);
    EXPECT_EQ(lib.repo->trackIDsInCrate(d.crateA), IDs({d.track.id}));
    EXPECT_EQ(lib.count("SELECT position FROM crate_tracks WHERE crate_id = ?", {V::integer(d.crateB)}), 4);
    // Not in the snapshot: set places and the feature blob.
    EXPECT_EQ(lib.repo->trackIDsInSet(d.set)->size(), 0u);
    // The call succeeds but holds no value, which means that no features are stored for the track.
    EXPECT_FALSE(*lib.repo->features(d.track.id));
    EXPECT_EQ(lib.reread(other.id), other);
}

TEST(TrackRemoval, MissingIdsAndOrder) {
    TestLibrary lib;
    const auto a = lib.add("/m/a.mp3"), b = lib.add("/m/b.mp3");
    const auto crate = *lib.repo->createCrate("C");
    ASSERT_TRUE(lib.repo->addTracks({a.id, b.id}, crate.id));
    ASSERT_TRUE(lib.repo->saveCue(HotCue(1, 2.0), b.id));
    // The snapshot keeps the order asked for, b before a, not the order of ids or crate places. Id
    // 99 doesn't exist: it adds no track and is no error, but it still gets an empty cue list,
    // hence three entries below.
    auto snapshot = lib.repo->removeTracks({b.id, 99, a.id});
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->tracks, (std::vector<LibraryTrack>{b, a}));
    EXPECT_EQ(snapshot->memberships, (std::vector<CrateMembership>{{crate.id, b.id, 1}, {crate.id, a.id, 0}}));
    ASSERT_EQ(snapshot->cues.size(), 3u);
    EXPECT_TRUE(snapshot->cues.at(99).empty());
    EXPECT_TRUE(snapshot->cues.at(a.id).empty());
    EXPECT_EQ(snapshot->cues.at(b.id).size(), 1u);
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM tracks"), 0);
    // An empty request succeeds with an empty snapshot.
    EXPECT_EQ(lib.repo->removeTracks({}), qf::RemovedTracksSnapshot{});

    // An id given twice is removed once and keeps its cues in the record.
    ASSERT_TRUE(lib.repo->restore(*snapshot));
    // Reading the cues again for the second b, after its rows are gone, would put an empty list in
    // place of the real one. Restoring below shows that the cue is still there.
    auto twice = lib.repo->removeTracks({b.id, b.id});
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->tracks.size(), 1u);
    EXPECT_EQ(twice->memberships.size(), 1u);
    ASSERT_TRUE(lib.repo->restore(*twice));
    EXPECT_EQ(lib.repo->cues(b.id)->size(), 1u);
}

TEST(TrackRemoval, RestoringTwiceChangesNothingAttachedSinceTheFirst) {
    TestLibrary lib;
    const Dressed d = dress(lib, lib.add("/m/song.mp3"));
    const auto snapshot = *lib.repo->removeTracks({d.track.id});
    ASSERT_TRUE(lib.repo->restore(snapshot));
    // Attached after the first restore: must survive the second.
    ASSERT_TRUE(lib.repo->setTracks({d.track.id}, d.set));
    ASSERT_TRUE(lib.repo->saveFeatures(features(2), d.track.id));
    ASSERT_TRUE(lib.repo->logPlay(PlayRecord{.trackID = d.track.id, .playedAt = qf::dateFromSecondsSince1970(900)}));
    ASSERT_TRUE(lib.repo->saveCue(HotCue(5, 9.0), d.track.id));

    // The track row already exists this time. Replacing it by delete and insert would take its set
    // place and features along through the cascading foreign keys and unlink the new play, so the
    // row has to stay in place.
    ASSERT_TRUE(lib.repo->restore(snapshot));
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM tracks"), 1);
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM crate_tracks"), 2);
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM cue_points"), 4); // one per slot: 0, 3, 7 and the new 5
    EXPECT_EQ(lib.repo->trackIDsInSet(d.set), IDs({d.track.id}));
    EXPECT_TRUE(*lib.repo->features(d.track.id));
    // Only the play logged after the first restore counts; the one from before the removal stays
    // unlinked.
    EXPECT_EQ(lib.reread(d.track.id).playCount, 1);
}

TEST(TrackRemoval, RestoreNeverDeletesATrackReimportedAtThePath) {
    TestLibrary lib;
    // Six fillers take ids 1 to 6, so the track under test is 7 and its later import 8. The freed
    // 7 is not given out again, so the two can't be confused.
    for (int i = 1; i <= 6; ++i) lib.add("/m/filler" + std::to_string(i) + ".mp3");
    const auto seven = lib.add("/m/p.mp3");
    ASSERT_EQ(seven.id, 7);
    ASSERT_TRUE(lib.repo->saveCue(HotCue(0, 1.0), seven.id));
    const auto snapshot = *lib.repo->removeTracks({seven.id});

    // The same file imported again gets a new id and a life of its own.
    const auto eight = lib.add("/m/p.mp3");
    ASSERT_EQ(eight.id, 8);
    ASSERT_TRUE(lib.repo->saveCue(HotCue(2, 33.0, 1, "Drop"), eight.id));
    const auto crate = *lib.repo->createCrate("C");
    ASSERT_TRUE(lib.repo->addTracks({eight.id}, crate.id));
    ASSERT_TRUE(lib.repo->logPlay(PlayRecord{.trackID = eight.id, .playedAt = qf::dateFromSecondsSince1970(10)}));

    // Paths are unique and track 8 now holds this one, so row 7 can't be inserted. Replacing on
    // conflict would instead delete track 8 together with its cue and crate place.
    auto r = lib.repo->restore(snapshot);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, SQLITE_CONSTRAINT);
    EXPECT_FALSE(*lib.repo->track(7));
    const auto survivor = lib.reread(8);
    EXPECT_EQ(survivor.path, "/m/p.mp3");
    EXPECT_EQ(survivor.playCount, 1);
    EXPECT_EQ(lib.repo->cues(8), (std::vector<HotCue>{HotCue(2, 33.0, 1, "Drop")}));
    EXPECT_EQ(lib.repo->trackIDsInCrate(crate.id), IDs({8}));
    // The cue of the old track must not be left behind either: the failed restore has to be undone
    // as a whole.
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM cue_points WHERE track_id = 7"), 0);
}

TEST(TrackRemoval, AMembershipOfADeletedCrateFailsTheWholeRestore) {
    TestLibrary lib;
    const auto t = lib.add("/m/a.mp3");
    const auto crate = *lib.repo->createCrate("C");
    ASSERT_TRUE(lib.repo->addTracks({t.id}, crate.id));
    const auto snapshot = *lib.repo->removeTracks({t.id});
    // The snapshot still names this crate, so restoring the membership breaks a foreign key.
    ASSERT_TRUE(lib.repo->deleteCrate(crate.id));
    auto r = lib.repo->restore(snapshot);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, SQLITE_CONSTRAINT);
    // The track row alone would have fitted, but it must not stay once its membership fails.
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM tracks"), 0);
}
