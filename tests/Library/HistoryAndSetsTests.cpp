/*
 * Checks the play log and the ordered sets of a repository against a real SQLite database, a new
 * one for each test. Rows go in through repository calls and are checked by reading them back or
 * by raw SQL on the same data. Raw SQL also deletes tracks directly or plants a trigger that makes
 * a statement fail. A failed call returns an error value, and the tests then look at what it left
 * in the tables. Literal track ids such as 7 or 2 rely on a new library numbering its tracks from
 * 1 in order of insertion.
 */
#include "Library/LibraryRepository.h"
#include "TestLibrary.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using qf::DJSet;
using qf::MusicalKey;
using qf::PlayRecord;
using qf::test::TestLibrary;
using V = qf::SQLiteDatabase::Value;
using IDs = std::vector<std::int64_t>;

// ---- play history ----

TEST(HistoryStore, LogsCopiesAndReadsOldestFirst) {
    TestLibrary lib;
    const auto t = lib.add("/m/a.mp3", 1000, "Song");
    const PlayRecord first{.id = 42, // ignored
                           .trackID = t.id,
                           .playedAt = qf::dateFromSecondsSince1970(100),
                           .deck = 2,
                           .title = "Song",
                           .artist = "Artist",
                           .bpm = 124.5,
                           .key = MusicalKey(9, true),
                           .path = "/m/a.mp3"};
    const auto id1 = lib.repo->logPlay(first);
    ASSERT_TRUE(id1);
    // The three plays get rising ids for the times 100, 50 and 75, so a history sorted by id
    // instead of by time would fail the order check below.
    const auto id2 = lib.repo->logPlay(PlayRecord{.playedAt = qf::dateFromSecondsSince1970(50), .title = "Other"});
    const auto id3 = lib.repo->logPlay(PlayRecord{.trackID = t.id, .playedAt = qf::dateFromSecondsSince1970(75)});
    ASSERT_TRUE(id2 && id3);
    EXPECT_EQ(*id2, *id1 + 1);
    EXPECT_EQ(*id3, *id2 + 1);
    // A minor is stored as its key index.
    EXPECT_EQ(lib.count("SELECT key_index FROM history WHERE id = ?", {V::integer(*id1)}), 21);

    auto plays = lib.repo->history();
    ASSERT_TRUE(plays);
    ASSERT_EQ(plays->size(), 3u);
    std::vector<double> times;
    for (const auto& p : *plays) times.push_back(qf::secondsSince1970(p.playedAt));
    EXPECT_EQ(times, (std::vector<double>{50, 75, 100}));
    // Only the id is replaced before the whole-record comparison, so the given id 42 must have
    // been dropped and every other field must come back as logged.
    PlayRecord stored = first;
    stored.id = *id1;
    EXPECT_EQ(plays->back(), stored);
    // The play at 50 was logged without tempo, key or track, and these must come back absent, not
    // as zeros.
    EXPECT_FALSE(plays->front().bpm || plays->front().key || plays->front().trackID);
    // The plays at 100 and 75 name this track, so the count is 2. The one at 75 was logged later,
    // yet the last played time stays at 100, the latest time.
    EXPECT_EQ(lib.reread(t.id).playCount, 2);
    EXPECT_EQ(qf::secondsSince1970(*lib.reread(t.id).lastPlayed), 100);

    // The track goes; its plays stay readable, unlinked.
    ASSERT_TRUE(lib.repo->removeTracks({t.id}));
    stored.trackID.reset();
    EXPECT_EQ(lib.repo->history()->back(), stored);

    // An empty list succeeds and removes nothing. In the next call the repeated id counts once and
    // the unknown 999 is passed over, so 3 plays become 2.
    ASSERT_TRUE(lib.repo->deleteHistory({}));
    ASSERT_TRUE(lib.repo->deleteHistory({*id2, *id2, 999}));
    EXPECT_EQ(lib.repo->history()->size(), 2u);

    // A play may have no track at all, but one that names a track with no row is refused.
    auto orphan = lib.repo->logPlay(PlayRecord{.trackID = 999});
    ASSERT_FALSE(orphan);
    EXPECT_EQ(orphan.error().code, SQLITE_CONSTRAINT);
}

TEST(HistoryStore, AFailedDeleteKeepsEveryPlayOfTheCall) {
    TestLibrary lib;
    const auto a = *lib.repo->logPlay(PlayRecord{.playedAt = qf::dateFromSecondsSince1970(1)});
    const auto b = *lib.repo->logPlay(PlayRecord{.playedAt = qf::dateFromSecondsSince1970(2)});
    // RAISE(ABORT) undoes only the statement that hit it. If play a went in a statement of its
    // own, it survives only when the whole call is rolled back.
    lib.exec("CREATE TRIGGER keep BEFORE DELETE ON history WHEN OLD.id = " + std::to_string(b) +
             " BEGIN SELECT RAISE(ABORT, 'kept'); END");
    ASSERT_FALSE(lib.repo->deleteHistory({a, b}));
    EXPECT_EQ(lib.repo->history()->size(), 2u);
}

// ---- sets ----

TEST(SetStore, RunningOrderRoundTripsWithRepeats) {
    TestLibrary lib;
    for (int i = 1; i <= 7; ++i) lib.add("/m/" + std::to_string(i) + ".mp3");
    const auto set = lib.repo->createSet("Friday");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->name, "Friday");
    // Track 7 may appear twice because a set is a list of positions, not a group of distinct
    // tracks. The next call replaces the whole order instead of adding to it.
    ASSERT_TRUE(lib.repo->setTracks({7, 3, 7}, set->id));
    EXPECT_EQ(lib.repo->trackIDsInSet(set->id), IDs({7, 3, 7}));
    ASSERT_TRUE(lib.repo->setTracks({1, 2, 3}, set->id));

    // Deleting a track leaves a gap; the order holds.
    lib.exec("DELETE FROM tracks WHERE id = 2");
    EXPECT_EQ(lib.repo->trackIDsInSet(set->id), IDs({1, 3}));
    // Positions count from 0, so 1, 2, 3 sat at 0, 1, 2. Track 3 stays at 2 and is not moved up to
    // 1.
    EXPECT_EQ(lib.count("SELECT MAX(position) FROM set_tracks"), 2);

    // A missing track fails and changes nothing.
    auto bad = lib.repo->setTracks({4, 2}, set->id);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, SQLITE_CONSTRAINT);
    // Track 4 exists and would fit, but track 2 is gone, so the old order must survive the failed
    // replacement whole.
    EXPECT_EQ(lib.repo->trackIDsInSet(set->id), IDs({1, 3}));

    // An empty order clears the set but keeps the set itself. An unknown set id reads as an empty
    // list, not as an error.
    ASSERT_TRUE(lib.repo->setTracks({}, set->id));
    EXPECT_EQ(lib.repo->trackIDsInSet(set->id)->size(), 0u);
    EXPECT_EQ(lib.repo->allSets()->size(), 1u);
    EXPECT_EQ(lib.repo->trackIDsInSet(999)->size(), 0u);

    // An empty name is accepted, and renaming a set that does not exist succeeds without creating
    // one.
    ASSERT_TRUE(lib.repo->renameSet(set->id, ""));
    ASSERT_TRUE(lib.repo->renameSet(999, "nothing"));
    EXPECT_EQ(lib.repo->allSets(), (std::vector<DJSet>{{set->id, ""}}));
}

TEST(SetStore, DeleteThenRestoreListsTheSetLastUnderItsOldId) {
    TestLibrary lib;
    for (int i = 1; i <= 3; ++i) lib.add("/m/" + std::to_string(i) + ".mp3");
    const auto a = *lib.repo->createSet("A");
    const auto b = *lib.repo->createSet("B");
    const auto c = *lib.repo->createSet("C");
    EXPECT_EQ(lib.repo->allSets(), (std::vector<DJSet>{a, b, c}));
    ASSERT_TRUE(lib.repo->setTracks({3, 1, 3}, a.id));

    const auto deleted = lib.repo->deleteSet(a.id);
    // The outer result tells whether the call worked, the inner optional whether there was a set
    // to delete. The second deletion below therefore succeeds with nothing inside.
    ASSERT_TRUE(deleted && *deleted);
    EXPECT_EQ(**deleted, (qf::DeletedSet{a, {3, 1, 3}}));
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM set_tracks"), 0);
    const auto again = lib.repo->deleteSet(a.id);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);

    ASSERT_TRUE(lib.repo->restoreSet((*deleted)->set, (*deleted)->trackIDs));
    // The restored set has the lowest id but comes last, so the listing cannot follow the ids.
    EXPECT_EQ(lib.repo->allSets(), (std::vector<DJSet>{b, c, a}));
    EXPECT_EQ(lib.repo->trackIDsInSet(a.id), IDs({3, 1, 3}));
}

TEST(SetStore, RestoringWithADeletedTrackLeavesTheSetEmpty) {
    TestLibrary lib;
    for (int i = 1; i <= 2; ++i) lib.add("/m/" + std::to_string(i) + ".mp3");
    const auto set = *lib.repo->createSet("S");
    ASSERT_TRUE(lib.repo->setTracks({1, 2}, set.id));
    const auto deleted = **lib.repo->deleteSet(set.id);
    lib.exec("DELETE FROM tracks WHERE id = 2");

    auto r = lib.repo->restoreSet(deleted.set, deleted.trackIDs);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, SQLITE_CONSTRAINT);
    // Restoring is not one unit: the set row stays although the call fails. The order is all or
    // nothing, so track 1 is not listed either.
    EXPECT_EQ(lib.repo->allSets(), (std::vector<DJSet>{set}));
    EXPECT_EQ(lib.repo->trackIDsInSet(set.id)->size(), 0u);
}

TEST(SetStore, RestoringOverAPresentSetKeepsItsRowsWhenTheOrderFails) {
    TestLibrary lib;
    for (int i = 1; i <= 2; ++i) lib.add("/m/" + std::to_string(i) + ".mp3");
    const auto set = *lib.repo->createSet("S");
    ASSERT_TRUE(lib.repo->setTracks({1}, set.id));
    // The row is updated in place, so its running order is not cascaded away.
    ASSERT_FALSE(lib.repo->restoreSet(DJSet{set.id, "Renamed"}, {1, 99}));
    EXPECT_EQ(lib.repo->trackIDsInSet(set.id), IDs({1}));
    // The new name sticks even though the call reports failure; only the order {1, 99} is refused,
    // because track 99 does not exist.
    EXPECT_EQ(lib.repo->allSets(), (std::vector<DJSet>{{set.id, "Renamed"}}));
}
