/*
 * Checks folding duplicate tracks into one keeper and taking that back. group() builds three
 * tracks whose cues, crates, set and plays overlap; mergeDuplicates() gives the keeper what it
 * lacks, deletes the others and returns a snapshot, which undoMerge() needs to rebuild the old
 * state. dump() turns the tables into text lines, so a library can be compared as a whole before
 * and after a call. The remaining tests cover calls with nothing to merge, invalid cues and
 * failures part of the way.
 */
#include "Library/LibraryRepository.h"
#include "TestLibrary.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using qf::CrateMembership;
using qf::HotCue;
using qf::MergeSnapshot;
using qf::PlayRecord;
using qf::test::TestLibrary;
using V = qf::SQLiteDatabase::Value;
using IDs = std::vector<std::int64_t>;

namespace {

// Every row of every table a merge touches, as text, for before/after checks.
std::vector<std::string> dump(TestLibrary& lib) {
    std::vector<std::string> out;
    auto tracks = lib.repo->allTracks();
    EXPECT_TRUE(tracks);
    // A missing colour is written as a dash, so it cannot be mistaken for colour 0.
    for (const auto& t : *tracks)
        out.push_back("track " + std::to_string(t.id) + " " + t.path + " " + t.title + " r" + std::to_string(t.rating) +
                      " c" + (t.colorTag ? std::to_string(*t.colorTag) : "-") + " p" + std::to_string(t.playCount));
    const auto rows = [&](const std::string& label, const std::string& sql, int columns) {
        auto r = lib.raw->query(sql, {}, [&](const qf::SQLiteDatabase::Statement& s) {
            std::string line = label;
            for (int i = 0; i < columns; ++i) line += " " + s.text(i);
            return line;
        });
        // An ASSERT macro returns without a value, so it cannot be used in a function or lambda
        // that returns something. EXPECT marks the test as failed and the dump goes on without
        // these rows.
        EXPECT_TRUE(r) << sql;
        if (r) out.insert(out.end(), r->begin(), r->end());
    };
    rows("cue", "SELECT track_id, slot, position, color, label, loop_beats FROM cue_points ORDER BY track_id, slot", 6);
    rows("crate", "SELECT crate_id, track_id, position FROM crate_tracks ORDER BY crate_id, track_id", 3);
    // The rowid is part of the line, so an undo must bring back the very same rows and not just
    // the same running order.
    rows("set", "SELECT rowid, set_id, track_id, position FROM set_tracks ORDER BY rowid", 4);
    rows("play", "SELECT id, track_id, played_at FROM history ORDER BY id", 3);
    return out;
}

void play(TestLibrary& lib, std::int64_t track, double at) {
    // Logging also raises the play count of the track, which dump() shows on the track's own line.
    EXPECT_TRUE(lib.repo->logPlay(PlayRecord{.trackID = track, .playedAt = qf::dateFromSecondsSince1970(at)}));
}

// Keeper K (cues 0, 1; rating 2; no colour), A (cues 1, 2; rating 5; no
// colour) and B (cues 2, 5; rating 3; colour 4), with crates, a set and plays.
struct Group {
    // Ids of the three tracks, of the crate that holds K and A, of the two crates that hold one
    // duplicate each, and of the set.
    std::int64_t k, a, b, shared, onlyA, onlyB, set;
};

Group group(TestLibrary& lib) {
    Group g{};
    g.k = lib.add("/m/k.flac", 1000, "Song").id;
    g.a = lib.add("/m/a.mp3", 1001, "Song (copy)").id;
    g.b = lib.add("/m/b.mp3", 1002, "Song (other)").id;
    // K and A both use slot 1, and A and B both use slot 2; these are the clashes a merge has to
    // settle. The position gives away the source: 12.0 is from A and 22.0 from B.
    for (auto [track, slot, pos] : {std::tuple(g.k, 0, 1.0), std::tuple(g.k, 1, 2.0), std::tuple(g.a, 1, 11.0),
                                    std::tuple(g.a, 2, 12.0), std::tuple(g.b, 2, 22.0), std::tuple(g.b, 5, 25.0)})
        EXPECT_TRUE(lib.repo->saveCue(HotCue(slot, pos, std::nullopt, "from " + std::to_string(track)), track));
    EXPECT_TRUE(lib.repo->setRating(2, {g.k}));
    EXPECT_TRUE(lib.repo->setRating(5, {g.a}));
    EXPECT_TRUE(lib.repo->setRating(3, {g.b}));
    EXPECT_TRUE(lib.repo->setColor(4, {g.b}));
    g.shared = lib.repo->createCrate("Shared")->id;
    g.onlyA = lib.repo->createCrate("Only A")->id;
    g.onlyB = lib.repo->createCrate("Only B")->id;
    EXPECT_TRUE(lib.repo->addTracks({g.a, g.k}, g.shared)); // K at 1
    // Written by SQL because addTracks starts an empty crate at 0, as it does for B below. With 7
    // the tests can tell whether a merge carries the position over.
    lib.exec("INSERT INTO crate_tracks (crate_id, track_id, position) VALUES (?, ?, 7)", {V::integer(g.onlyA), V::integer(g.a)});
    EXPECT_TRUE(lib.repo->addTracks({g.b}, g.onlyB));
    g.set = lib.repo->createSet("Friday")->id;
    EXPECT_TRUE(lib.repo->setTracks({g.k, g.a, g.b}, g.set));
    play(lib, g.k, 10);
    play(lib, g.a, 20);
    play(lib, g.a, 30);
    play(lib, g.b, 40);
    return g;
}

} // namespace

TEST(DuplicateMerge, FoldsEverythingIntoTheKeeper) {
    TestLibrary lib;
    const Group g = group(lib);
    auto merged = lib.repo->mergeDuplicates(g.k, {g.a, g.b, g.k, g.a}); // the keeper and a repeat are left out
    ASSERT_TRUE(merged) << merged.error().description();
    ASSERT_TRUE(*merged);
    const MergeSnapshot& s = **merged;

    std::vector<std::pair<int, double>> cues;
    const auto keeperCues = lib.repo->cues(g.k);
    ASSERT_TRUE(keeperCues);
    for (const auto& c : *keeperCues) cues.emplace_back(c.slot, c.position);
    // Slots fill in the order of the removal list. K keeps 0 and 1, so A's cue at 11.0 is dropped;
    // A's 12.0 takes slot 2 before B's 22.0 gets a turn; slot 5 is free for B's 25.0.
    EXPECT_EQ(cues, (std::vector<std::pair<int, double>>{{0, 1.0}, {1, 2.0}, {2, 12.0}, {5, 25.0}}));

    const auto keeper = lib.reread(g.k);
    // The rating is the highest of 2, 5 and 3. The colour comes from B because neither K nor A has
    // one, and the play count is 1 + 2 + 1.
    EXPECT_EQ(keeper.rating, 5);
    EXPECT_EQ(keeper.colorTag, 4);
    EXPECT_EQ(keeper.playCount, 4);
    EXPECT_EQ(keeper.title, "Song"); // tags are the keeper's own
    EXPECT_FALSE(*lib.repo->track(g.a));
    EXPECT_FALSE(*lib.repo->track(g.b));

    // K was in this crate already, so it gets no second row and stays at position 1 instead of
    // taking A's 0.
    EXPECT_EQ(lib.repo->trackIDsInCrate(g.shared), IDs({g.k}));
    EXPECT_EQ(lib.count("SELECT position FROM crate_tracks WHERE crate_id = ?", {V::integer(g.shared)}), 1);
    EXPECT_EQ(lib.count("SELECT position FROM crate_tracks WHERE crate_id = ?", {V::integer(g.onlyA)}), 7);
    EXPECT_EQ(lib.repo->trackIDsInCrate(g.onlyB), IDs({g.k}));
    // Unlike a crate, a set may repeat a track, so the rows of A and B now point to K and every
    // place in the order is kept.
    EXPECT_EQ(lib.repo->trackIDsInSet(g.set), IDs({g.k, g.k, g.k}));

    // The snapshot holds the keeper as it was before the merge, not the merged values read above.
    EXPECT_EQ(s.keeper.rating, 2);
    EXPECT_FALSE(s.keeper.colorTag);
    EXPECT_EQ(s.keeperCues.size(), 2u);
    // Only memberships that K gained are recorded. The shared crate is left out, because an undo
    // that removed K from it would take away a row K had before.
    EXPECT_EQ(s.addedMemberships, (std::vector<CrateMembership>{{g.onlyA, g.k, 7}, {g.onlyB, g.k, 0}}));
    // K's own set row and own play did not move, so 2 of 3 set rows and 3 of 4 plays are listed.
    EXPECT_EQ(s.movedSetRows.size(), 2u);
    EXPECT_EQ(s.movedHistory.size(), 3u);
    ASSERT_EQ(s.removed.tracks.size(), 2u);
    EXPECT_EQ(s.removed.tracks[0].id, g.a);
    // A had two plays, yet its recorded count is 0. The plays are recorded in movedHistory
    // instead, and after an undo the count must be 2 again, which dump() compares.
    EXPECT_EQ(s.removed.tracks[0].playCount, 0);
    // Both of A's cues are recorded, including the one at 11.0 that lost its slot to K.
    EXPECT_EQ(s.removed.cues.at(g.a).size(), 2u);
    EXPECT_EQ(s.removed.cues.at(g.b).size(), 2u);
}

TEST(DuplicateMerge, RatingAndColour) {
    struct Row {
        const char* name;
        std::optional<std::int64_t> keeperColor;
        std::optional<std::int64_t> colorA, colorB;
        std::int64_t keeperRating, ratingA, ratingB;
        std::optional<std::int64_t> expectedColor;
        std::int64_t expectedRating;
    };
    // Each row gives the colours of keeper, A and B, then their ratings, then the expected colour
    // and rating. Colour and rating are settled apart: in the second row A's colour 6 wins because
    // A comes first in the list, while the keeper's 5 stays as the highest rating.
    for (const Row& r : {Row{"first colour wins", std::nullopt, std::nullopt, 4, 2, 5, 3, 4, 5},
                         Row{"first of two colours", std::nullopt, 6, 4, 5, 1, 1, 6, 5},
                         Row{"keeper keeps its colour", 1, 4, 6, 0, 0, 0, 1, 0},
                         Row{"no colour anywhere", std::nullopt, std::nullopt, std::nullopt, 3, 2, 1, std::nullopt, 3}}) {
        TestLibrary lib;
        const auto k = lib.add("/m/k.mp3").id, a = lib.add("/m/a.mp3").id, b = lib.add("/m/b.mp3").id;
        ASSERT_TRUE(lib.repo->setColor(r.keeperColor, {k}));
        ASSERT_TRUE(lib.repo->setColor(r.colorA, {a}));
        ASSERT_TRUE(lib.repo->setColor(r.colorB, {b}));
        ASSERT_TRUE(lib.repo->setRating(r.keeperRating, {k}));
        ASSERT_TRUE(lib.repo->setRating(r.ratingA, {a}));
        ASSERT_TRUE(lib.repo->setRating(r.ratingB, {b}));
        ASSERT_TRUE(lib.repo->mergeDuplicates(k, {a, b})) << r.name;
        EXPECT_EQ(lib.reread(k).colorTag, r.expectedColor) << r.name;
        EXPECT_EQ(lib.reread(k).rating, r.expectedRating) << r.name;
    }
}

TEST(DuplicateMerge, UndoRestoresEveryRowWithItsId) {
    TestLibrary lib;
    const Group g = group(lib);
    const auto before = dump(lib);
    // dump() shows only some columns of a track, so the full records are compared as well.
    const auto tracksBefore = *lib.repo->allTracks();
    const auto snapshot = lib.repo->mergeDuplicates(g.k, {g.a, g.b});
    ASSERT_TRUE(snapshot && *snapshot);
    // Added by the user after the merge: replaced by the keeper's old cues on undo.
    ASSERT_TRUE(lib.repo->saveCue(HotCue(6, 66.0), g.k));
    // Without a visible change here, the comparison after the undo would prove nothing.
    ASSERT_NE(dump(lib), before);

    ASSERT_TRUE(lib.repo->undoMerge(**snapshot));
    EXPECT_EQ(dump(lib), before);
    EXPECT_EQ(*lib.repo->allTracks(), tracksBefore);
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM cue_points WHERE track_id = ? AND slot = 6", {V::integer(g.k)}), 0);
}

TEST(DuplicateMerge, NothingToMergeRunsNoStatement) {
    TestLibrary lib;
    const auto k = lib.add("/m/k.mp3").id, a = lib.add("/m/a.mp3").id;
    ASSERT_TRUE(lib.raw->execute("BEGIN IMMEDIATE")); // any transaction would fail busy
    // Each of these lists comes down to no duplicates once the keeper is left out. The call must
    // see that before it opens a transaction, and answer with success and no snapshot.
    for (const IDs& remove : {IDs{}, IDs{k}, IDs{k, k}}) {
        auto r = lib.repo->mergeDuplicates(k, remove);
        ASSERT_TRUE(r) << remove.size();
        EXPECT_FALSE(*r) << remove.size();
    }
    // The write lock has to go first, because the merges below need to write.
    ASSERT_TRUE(lib.raw->execute("ROLLBACK"));
    // A keeper that does not exist: absent, nothing changed.
    auto missing = lib.repo->mergeDuplicates(99, {a});
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    EXPECT_TRUE(*lib.repo->track(a));
    // Duplicates that do not exist are skipped.
    auto skipped = lib.repo->mergeDuplicates(k, {98, a});
    ASSERT_TRUE(skipped && *skipped);
    EXPECT_EQ((*skipped)->removed.tracks.size(), 1u);
    // at() needs the key to be present, so an id without a track still gets an entry, with an
    // empty list of cues.
    EXPECT_TRUE((*skipped)->removed.cues.at(98).empty());
}

TEST(DuplicateMerge, InvalidCuesAreNotCopiedButTakeTheirSlot) {
    TestLibrary lib;
    const auto k = lib.add("/m/k.mp3").id, a = lib.add("/m/a.mp3").id, b = lib.add("/m/b.mp3").id;
    // 9e999 is too large for a double, and SQLite stores it as infinity. A comes first and claims
    // slot 4 with this cue although it is not copied, so B's valid cue at 44.0 is left out too and
    // K ends up with none.
    lib.exec("INSERT INTO cue_points (track_id, slot, position) VALUES (?, 9, 1.0), (?, 4, 9e999)",
             {V::integer(a), V::integer(a)});
    ASSERT_TRUE(lib.repo->saveCue(HotCue(4, 44.0), b));
    ASSERT_TRUE(lib.repo->mergeDuplicates(k, {a, b}));
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM cue_points WHERE track_id = ?", {V::integer(k)}), 0);
}

TEST(DuplicateMerge, AFailureLeavesTheLibraryUnchanged) {
    TestLibrary lib;
    const Group g = group(lib);
    const auto before = dump(lib);
    // The refusal comes only when B is deleted. Whatever the merge has written by then must be
    // rolled back with it.
    lib.exec("CREATE TRIGGER refuse BEFORE DELETE ON tracks WHEN OLD.id = " + std::to_string(g.b) +
             " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto r = lib.repo->mergeDuplicates(g.k, {g.a, g.b});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, SQLITE_CONSTRAINT);
    EXPECT_EQ(dump(lib), before);
}

TEST(DuplicateMerge, UndoStopsWhenTheDuplicatesCannotComeBack) {
    TestLibrary lib;
    const Group g = group(lib);
    const auto snapshot = **lib.repo->mergeDuplicates(g.k, {g.a, g.b});
    // B's file imported again: its path is taken, so step one fails and the
    // keeper keeps what the merge gave it.
    const auto again = lib.add("/m/b.mp3");
    auto r = lib.repo->undoMerge(snapshot);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, SQLITE_CONSTRAINT);
    EXPECT_TRUE(*lib.repo->track(again.id));
    // A's path is free, yet A does not return either: the duplicates come back together or not at
    // all.
    EXPECT_FALSE(*lib.repo->track(g.a));
    // Rating 5 and four cues are the merged state. Resetting the keeper while the duplicates are
    // still gone would lose what it took over from them.
    EXPECT_EQ(lib.reread(g.k).rating, 5);
    EXPECT_EQ(lib.repo->cues(g.k)->size(), 4u);
}
