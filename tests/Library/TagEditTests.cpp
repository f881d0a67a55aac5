/*
 * Checks edits to the text tags and year of tracks: the statement an edit produces, its effect on
 * the listed rows, and how it is undone. An edit sets only the fields it holds; the repository
 * applies it to a list of ids as one unit, so a failure leaves no row changed. Several tests use a
 * second, raw connection to the same library to add triggers, read a log or hold the write lock.
 * Undoing needs the track as it was before the edit, so that state has to be read first.
 */
#include "Library/LibraryRepository.h"
#include "TestLibrary.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using qf::LibraryTrack;
using qf::TagEdit;
using qf::test::TestLibrary;
using V = qf::SQLiteDatabase::Value;

namespace {

// The fields an edit can set, gathered so that two states of a track can be compared on these
// alone.
struct Tags {
    std::string title, artist, album, genre;
    std::optional<std::int64_t> year;
    std::string comment;
    bool operator==(const Tags&) const = default;
};

// The values are matched by position. The first four are all strings, so swapping two would still
// compile.
Tags tags(const LibraryTrack& t) { return {t.title, t.artist, t.album, t.genre, t.year, t.comment}; }

} // namespace

TEST(TagEdit, EmptinessAndEquality) {
    EXPECT_TRUE(TagEdit{}.isEmpty());
    EXPECT_FALSE(TagEdit{}.update());
    // The year is an optional inside an optional: the outer one says whether the edit touches the
    // year, the inner one holds the new value. Set outside but empty inside means clear the year,
    // which is a real change.
    const TagEdit clearYear{.year = std::optional<std::int64_t>()};
    EXPECT_FALSE(clearYear.isEmpty());
    EXPECT_NE(clearYear, TagEdit{});
    EXPECT_NE(clearYear, (TagEdit{.year = std::optional<std::int64_t>(1999)}));
    // Empty text is a value to write, not the absence of one.
    EXPECT_FALSE(TagEdit{.title = ""}.isEmpty());
}

TEST(TagEdit, StatementFollowsTheFixedAssignmentOrder) {
    // Fields given out of order still assign title, artist, album, genre, year, comment.
    const TagEdit all{.title = "T", .artist = "A", .album = "L", .genre = "G", .year = std::optional<std::int64_t>(2001), .comment = "C"};
    const auto u = all.update();
    ASSERT_TRUE(u);
    EXPECT_EQ(u->sql, "UPDATE tracks SET title = ?, artist = ?, album = ?, genre = ?, year = ?, comment = ? WHERE id = ?");
    // Six values for seven placeholders: the id for the last one is not part of the edit, as it
    // differs for each track.
    EXPECT_EQ(u->values, (qf::SQLiteDatabase::Values{V::text("T"), V::text("A"), V::text("L"), V::text("G"),
                                                      V::integer(2001), V::text("C")}));
    const auto cleared = TagEdit{.year = std::optional<std::int64_t>()}.update();
    EXPECT_EQ(cleared->sql, "UPDATE tracks SET year = ? WHERE id = ?");
    EXPECT_EQ(cleared->values, qf::SQLiteDatabase::Values{V::null()});
}

TEST(TagStore, UpdatesTheListedTracksWithOneStatementEach) {
    TestLibrary lib;
    // Ids in a fresh library count up from 1, which is why 4, 5 and 9 can be used directly below.
    for (int i = 1; i <= 9; ++i) lib.add("/m/" + std::to_string(i) + ".mp3");
    // Every row the repository's statements update, in the order they run.
    lib.exec("CREATE TABLE edit_log (track_id INTEGER, artist TEXT, year INTEGER)");
    // Logs one entry per updated row, so a stray or repeated update would show up too.
    lib.exec("CREATE TRIGGER log_edit AFTER UPDATE ON tracks BEGIN "
             "INSERT INTO edit_log VALUES (NEW.id, NEW.artist, NEW.year); END");

    const TagEdit edit{.artist = "Artist", .year = std::optional<std::int64_t>(1999)};
    const auto u = edit.update();
    ASSERT_TRUE(u);
    EXPECT_EQ(u->sql, "UPDATE tracks SET artist = ?, year = ? WHERE id = ?");
    EXPECT_EQ(u->values, (qf::SQLiteDatabase::Values{V::text("Artist"), V::integer(1999)}));
    ASSERT_TRUE(lib.repo->updateTags(edit, {4, 9}));

    // The rowid follows the order of insertion and so gives the order in which the updates ran.
    auto log = lib.raw->query("SELECT track_id, artist, year FROM edit_log ORDER BY rowid", {},
                              [](const qf::SQLiteDatabase::Statement& s) {
                                  return std::tuple(s.integer(0), s.text(1), s.integer(2));
                              });
    ASSERT_TRUE(log);
    EXPECT_EQ(*log, (std::vector<std::tuple<std::int64_t, std::string, std::int64_t>>{{4, "Artist", 1999},
                                                                                     {9, "Artist", 1999}}));
    EXPECT_EQ(lib.reread(5).artist, "");
    EXPECT_EQ(lib.reread(9).title, "Title"); // fields the edit leaves out stay
    // Neither an empty list nor an id without a row is an error.
    ASSERT_TRUE(lib.repo->updateTags(edit, {}));
    ASSERT_TRUE(lib.repo->updateTags(edit, {999}));
}

TEST(TagStore, AnEmptyEditRunsNoStatement) {
    TestLibrary lib;
    const auto t = lib.add("/m/a.mp3");
    // Another connection holds the write lock: any transaction would wait
    // out the busy timeout and fail.
    ASSERT_TRUE(lib.raw->execute("BEGIN IMMEDIATE"));
    // Succeeds although the lock is held, so no write was attempted.
    EXPECT_TRUE(lib.repo->updateTags(TagEdit{}, {t.id}));
    // The counterpart that proves the lock works: a single field is enough to run into it.
    auto busy = lib.repo->updateTags(TagEdit{.title = "x"}, {t.id});
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().code, SQLITE_BUSY);
    ASSERT_TRUE(lib.raw->execute("ROLLBACK"));
}

TEST(TagStore, RevertingRoundTrips) {
    struct Row {
        const char* name;
        std::optional<std::int64_t> year;
        TagEdit edit;
    };
    const std::vector<Row> rows = {
        {"clears a year", 2001, TagEdit{.genre = "Techno", .year = std::optional<std::int64_t>()}},
        {"sets a missing year", std::nullopt, TagEdit{.year = std::optional<std::int64_t>(1999)}},
        {"empty title", 2001, TagEdit{.title = "", .comment = "new"}},
        {"every field", std::nullopt,
         TagEdit{.title = "T", .artist = "A", .album = "L", .genre = "G", .year = std::optional<std::int64_t>(5), .comment = "C"}},
    };
    for (const Row& r : rows) {
        // A new library for each row keeps one edit from affecting the next.
        TestLibrary lib;
        const auto t = lib.add("/m/a.mp3", 1000, "Song");
        ASSERT_TRUE(lib.repo->updateTags(TagEdit{.artist = "Artist", .genre = "House", .year = r.year}, {t.id}));
        const LibraryTrack before = lib.reread(t.id);
        // Has to be built from the state before the edit, since the old values are gone
        // afterwards.
        const TagEdit back = r.edit.reverting(before);
        ASSERT_TRUE(lib.repo->updateTags(r.edit, {t.id})) << r.name;
        // Makes sure the edit changed something; otherwise the round trip would pass without
        // testing anything.
        EXPECT_NE(tags(lib.reread(t.id)), tags(before)) << r.name;
        ASSERT_TRUE(lib.repo->updateTags(back, {t.id})) << r.name;
        // Compares the whole track, so a side effect outside the tags would be noticed as well.
        EXPECT_EQ(lib.reread(t.id), before) << r.name;
    }
    // Only the fields the edit sets; a track without a year gets the clearing value.
    const LibraryTrack noYear{.title = "S", .genre = "House"};
    EXPECT_EQ((TagEdit{.genre = "Techno", .year = std::optional<std::int64_t>(1999)}.reverting(noYear)),
              (TagEdit{.genre = "House", .year = std::optional<std::int64_t>()}));
}

TEST(TagStore, ASecondFailingUpdateRollsBackAllThree) {
    TestLibrary lib;
    for (int i = 1; i <= 3; ++i) lib.add("/m/" + std::to_string(i) + ".mp3");
    // Track 1 comes first in the list and isn't refused, so a count of zero at the end shows that
    // its update was undone too.
    lib.exec("CREATE TRIGGER refuse BEFORE UPDATE ON tracks WHEN OLD.id = 2 BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto r = lib.repo->updateTags(TagEdit{.title = "New"}, {1, 2, 3});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, SQLITE_CONSTRAINT);
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM tracks WHERE title = 'New'"), 0);
}
