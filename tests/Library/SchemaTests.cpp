/*
 * Checks how LibrarySchema::migrate brings a database to version 9 and what rules the finished
 * tables enforce. The file's user_version decides which numbered steps still have to run, and they
 * all run in one transaction, so a failure leaves both tables and version as they were. Older
 * files are imitated by running the first steps by hand and setting the version to match. The
 * later tests rely on foreign keys being on for each connection, since the cascades do nothing
 * without them.
 */
#include "Library/LibrarySchema.h"
#include "TestDatabase.h"
#include "TestFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using qf::LibrarySchema;
using qf::SQLiteDatabase;
using V = SQLiteDatabase::Value;

namespace {

using qf::test::openOrDie;

std::vector<std::string> columns(SQLiteDatabase& db, const std::string& table) {
    auto rows = db.query("SELECT name FROM pragma_table_info(?) ORDER BY cid", {V::text(table)},
                         [](const SQLiteDatabase::Statement& s) { return s.text(0); });
    return rows ? *rows : std::vector<std::string>{};
}

// A failed query marks the test as failed and returns -1, which cannot match an expected count.
std::int64_t queryCount(SQLiteDatabase& db, const std::string& sql, const SQLiteDatabase::Values& values = {}) {
    auto rows = db.query(sql, values, [](const SQLiteDatabase::Statement& s) { return s.integer(0); });
    EXPECT_TRUE(rows.has_value()) << sql;
    return rows && !rows->empty() ? rows->front() : -1;
}

// sqlite_master lists indexes beside tables, so this also serves to look for index names.
bool hasTable(SQLiteDatabase& db, const std::string& name) {
    return queryCount(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = ?", {V::text(name)}) == 1;
}

// Runs the first `n` schema steps by hand, as an older build would have.
void buildVersion(SQLiteDatabase& db, std::int64_t n) {
    for (const auto& step : LibrarySchema::steps()) {
        if (step.number <= n) {
            ASSERT_TRUE(db.execute(std::string(step.script))) << "step " << step.number;
        }
    }
    // The version has to match the steps just run, or migrate would run them again. ASSERT leaves
    // only this helper, so a failure here does not end the calling test.
    ASSERT_TRUE(db.setUserVersion(n));
}

// Listed in stored order. Added columns go at the end of a table, so the last four, which version
// 5 lacks, must stay last for upgraded and new files to compare equal.
const std::vector<std::string> trackColumns{
    "id", "path", "title", "artist", "album", "genre", "year", "comment", "duration",
    "file_size", "date_added", "tag_bpm", "tag_key", "bpm", "grid_anchor", "grid_edited", "key_index",
    "key_confidence", "energy", "analysis_version", "analysis_error", "has_artwork", "tempo_map", "rating",
    "color", "bpm_low", "bpm_high",
};

} // namespace

TEST(LibrarySchema, NewFileReachesVersionNineWithTheFullLayout) {
    qf::test::TestFolder folder;
    auto db = openOrDie(folder.file("library.sqlite"));
    ASSERT_TRUE(LibrarySchema::migrate(*db));
    EXPECT_EQ(db->userVersion(), 9);
    EXPECT_EQ(columns(*db, "tracks"), trackColumns);
    const std::vector<std::pair<std::string, std::vector<std::string>>> tables{
        {"crates", {"id", "name", "position", "created_at", "rules"}},
        {"crate_tracks", {"crate_id", "track_id", "position"}},
        {"cue_points", {"track_id", "slot", "position", "color", "label", "loop_beats"}},
        {"sets", {"id", "name", "created_at"}},
        {"set_tracks", {"set_id", "track_id", "position"}},
        {"track_features", {"track_id", "version", "data"}},
        {"history", {"id", "track_id", "played_at", "deck", "title", "artist", "bpm", "key_index", "path"}},
    };
    for (const auto& [table, cols] : tables) EXPECT_EQ(columns(*db, table), cols) << table;
    for (const char* index : {"crate_tracks_by_track", "set_tracks_by_set", "history_by_time"})
        EXPECT_TRUE(hasTable(*db, index)) << index;
}

// Rows are put in before the upgrade, because the added columns must get sensible values in
// existing rows too, not just in new ones.
TEST(LibrarySchema, VersionFiveFileGainsTheLaterColumnsWithDefaults) {
    qf::test::TestFolder folder;
    auto db = openOrDie(folder.file("library.sqlite"));
    buildVersion(*db, 5);
    ASSERT_FALSE(hasTable(*db, "history"));
    ASSERT_TRUE(db->run("INSERT INTO tracks (path, date_added) VALUES (?, ?)", {V::text("/m/a.mp3"), V::real(100.0)}));
    // Track id 1 is the row inserted just above, the first in an empty table.
    ASSERT_TRUE(db->run("INSERT INTO cue_points (track_id, slot, position) VALUES (1, 0, 1.5)"));
    ASSERT_TRUE(db->run("INSERT INTO crates (name, created_at) VALUES ('c', 1)"));

    ASSERT_TRUE(LibrarySchema::migrate(*db));
    EXPECT_EQ(db->userVersion(), 9);
    EXPECT_EQ(columns(*db, "tracks"), trackColumns);
    EXPECT_TRUE(hasTable(*db, "history"));
    EXPECT_TRUE(hasTable(*db, "history_by_time"));
    // Rating becomes 0 while the other added columns stay NULL, meaning that no value has been
    // set.
    EXPECT_EQ(queryCount(*db, "SELECT COUNT(*) FROM tracks WHERE rating = 0 AND color IS NULL AND bpm_low IS NULL "
                         "AND bpm_high IS NULL AND tempo_map IS NULL"), 1);
    EXPECT_EQ(queryCount(*db, "SELECT COUNT(*) FROM cue_points WHERE loop_beats IS NULL"), 1);
    EXPECT_EQ(queryCount(*db, "SELECT COUNT(*) FROM crates WHERE rules IS NULL"), 1);
}

TEST(LibrarySchema, FailingStepRollsBackToTheOldVersion) {
    qf::test::TestFolder folder;
    auto db = openOrDie(folder.file("library.sqlite"));
    buildVersion(*db, 5);
    // A history table already there: step 6 fails, after steps 1-5 were skipped.
    ASSERT_TRUE(db->execute("CREATE TABLE history (x)"));
    auto r = LibrarySchema::migrate(*db);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, SQLITE_ERROR);
    EXPECT_EQ(db->userVersion(), 5);
    // The colliding table keeps its single column, so the failed step neither replaced nor
    // extended it.
    EXPECT_EQ(columns(*db, "history"), std::vector<std::string>{"x"});
    // The full layout has 27 columns; without the four later ones, 23 remain.
    EXPECT_EQ(columns(*db, "tracks").size(), 23u); // no rating, color, bpm_low, bpm_high
    EXPECT_FALSE(hasTable(*db, "history_by_time"));

    // A new file whose last step fails keeps none of the earlier steps.
    auto fresh = openOrDie(folder.file("fresh.sqlite"));
    ASSERT_TRUE(fresh->execute("CREATE TABLE cue_points (track_id, slot, position, color, label, loop_beats)"));
    ASSERT_FALSE(LibrarySchema::migrate(*fresh).has_value()); // step 2 fails
    // Step 1 had already run when step 2 failed. Version 0 and the absent `tracks` table show that
    // it was undone as well.
    EXPECT_EQ(fresh->userVersion(), 0);
    EXPECT_FALSE(hasTable(*fresh, "tracks"));
}

TEST(LibrarySchema, CurrentOrNewerFileRunsNoStatement) {
    for (std::int64_t version : {9, 12}) {
        qf::test::TestFolder folder;
        auto db = openOrDie(folder.file("library.sqlite"));
        // Only the version is set and no table exists, so any step that ran by mistake would leave
        // visible traces.
        ASSERT_TRUE(db->setUserVersion(version));
        std::vector<std::string> seen;
        // SQLite calls this as each statement starts. The lambda captures nothing, since it must
        // convert to a C function pointer, and reaches `seen` through the context argument.
        sqlite3_trace_v2(
            db->handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* ctx, void* stmt, void*) {
                static_cast<std::vector<std::string>*>(ctx)->push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
                return 0;
            },
            &seen);
        ASSERT_TRUE(LibrarySchema::migrate(*db)) << version;
        // Tracing stops here so that the queries made by the checks below are not recorded.
        sqlite3_trace_v2(db->handle(), 0, nullptr, nullptr);
        // Reading the version is the only statement, so not even a transaction is begun and an
        // up-to-date file is opened without taking the write lock. A file at 12 keeps its number
        // and is not taken back to 9.
        EXPECT_EQ(seen, std::vector<std::string>{"PRAGMA user_version"}) << version;
        EXPECT_EQ(db->userVersion(), version);
        EXPECT_FALSE(hasTable(*db, "tracks")) << version;
    }
}

TEST(LibrarySchema, DeletingATrackCascadesAndUnlinksItsPlays) {
    auto db = openOrDie(":memory:");
    ASSERT_TRUE(LibrarySchema::migrate(*db));
    // Both tracks get rows in every dependent table, so the checks can tell a cascade limited to
    // track 1 from one that empties the table. Track 1 is in the set twice, at positions 0 and 1,
    // which the schema allows.
    ASSERT_TRUE(db->execute(R"(
        INSERT INTO tracks (id, path, date_added) VALUES (1, '/a', 0), (2, '/b', 0);
        INSERT INTO cue_points (track_id, slot, position) VALUES (1, 0, 1), (1, 1, 2), (2, 0, 1);
        INSERT INTO crates (id, name, created_at) VALUES (1, 'c', 0);
        INSERT INTO crate_tracks (crate_id, track_id) VALUES (1, 1), (1, 2);
        INSERT INTO sets (id, name, created_at) VALUES (1, 's', 0);
        INSERT INTO set_tracks (set_id, track_id, position) VALUES (1, 1, 0), (1, 1, 1), (1, 2, 2);
        INSERT INTO track_features (track_id, version, data) VALUES (1, 1, X'00'), (2, 1, X'00');
        INSERT INTO history (track_id, played_at) VALUES (1, 10), (2, 11);
    )"));
    ASSERT_TRUE(db->run("DELETE FROM tracks WHERE id = ?", {V::integer(1)}));
    for (const char* table : {"cue_points", "crate_tracks", "set_tracks", "track_features"}) {
        EXPECT_EQ(queryCount(*db, std::string("SELECT COUNT(*) FROM ") + table + " WHERE track_id = 1"), 0) << table;
        EXPECT_GE(queryCount(*db, std::string("SELECT COUNT(*) FROM ") + table + " WHERE track_id = 2"), 1) << table;
    }
    // Both plays are still there; only the one that belonged to track 1 has lost its link.
    EXPECT_EQ(queryCount(*db, "SELECT COUNT(*) FROM history"), 2);
    EXPECT_EQ(queryCount(*db, "SELECT COUNT(*) FROM history WHERE track_id IS NULL"), 1);

    // Track 2 still has a row in each link table, so these deletions show that the cascade also
    // works from the crate and set side.
    ASSERT_TRUE(db->run("DELETE FROM crates WHERE id = 1"));
    ASSERT_TRUE(db->run("DELETE FROM sets WHERE id = 1"));
    EXPECT_EQ(queryCount(*db, "SELECT COUNT(*) FROM crate_tracks"), 0);
    EXPECT_EQ(queryCount(*db, "SELECT COUNT(*) FROM set_tracks"), 0);
}

// Paths are unique across tracks, and a slot holds one cue per track. A plain insert into slot 3 a
// second time is refused; overwriting a cue takes INSERT OR REPLACE.
TEST(LibrarySchema, DuplicatePathAndCueSlotAreConstraintErrors) {
    auto db = openOrDie(":memory:");
    ASSERT_TRUE(LibrarySchema::migrate(*db));
    ASSERT_TRUE(db->run("INSERT INTO tracks (path, date_added) VALUES ('/a', 0)"));
    auto dup = db->run("INSERT INTO tracks (path, date_added) VALUES ('/a', 0)");
    ASSERT_FALSE(dup.has_value());
    EXPECT_EQ(dup.error().code, SQLITE_CONSTRAINT);
    ASSERT_TRUE(db->run("INSERT INTO cue_points (track_id, slot, position) VALUES (1, 3, 1)"));
    auto cue = db->run("INSERT INTO cue_points (track_id, slot, position) VALUES (1, 3, 2)");
    ASSERT_FALSE(cue.has_value());
    EXPECT_EQ(cue.error().code, SQLITE_CONSTRAINT);
    EXPECT_TRUE(db->run("INSERT OR REPLACE INTO cue_points (track_id, slot, position) VALUES (1, 3, 2)"));
}

TEST(LibrarySchema, StepsAnotherConnectionRanWhileThisOneWaitedAreSkipped) {
    // `late` reads version 0, then finds the write lock taken by `early`,
    // which migrates the file while `late` waits for it.
    qf::test::TestFolder folder;
    auto late = openOrDie(folder.file("library.sqlite"));
    auto early = openOrDie(folder.file("library.sqlite"));
    ASSERT_TRUE(early->execute("BEGIN IMMEDIATE"));
    // State handed to the busy handler, which is a plain C callback and cannot capture variables.
    struct Waiting {
        SQLiteDatabase* early;
        int calls = 0;
        bool migrated = false;
    } waiting{early.get()};
    // A connection has one busy handler, so this replaces the timeout `late` was opened with. It
    // runs inside late's own call on the same thread, which makes the race repeatable without a
    // second thread.
    sqlite3_busy_handler(
        late->handle(),
        [](void* ctx, int) {
            auto& w = *static_cast<Waiting*>(ctx);
            // Only the first call migrates; its COMMIT releases the lock that `late` is waiting
            // for. The `ok &&` chain stops at the first failing statement.
            if (w.calls++ == 0) {
                bool ok = true;
                for (const auto& step : LibrarySchema::steps()) ok = ok && w.early->execute(std::string(step.script));
                ok = ok && w.early->setUserVersion(LibrarySchema::currentVersion) && w.early->execute("COMMIT");
                w.migrated = ok;
            }
            // A nonzero return makes SQLite try the lock again; giving up at the hundredth call
            // keeps a failed setup from hanging the test.
            return w.calls < 100 ? 1 : 0;
        },
        &waiting);
    // Once it has the lock, `late` must read the version again. Acting on the 0 it saw earlier
    // would repeat the steps and fail on tables that now exist.
    auto r = LibrarySchema::migrate(*late);
    // Confirms that `early` really did migrate; otherwise a good result from `late` would say
    // nothing about skipped steps.
    ASSERT_TRUE(waiting.migrated);
    EXPECT_TRUE(r) << r.error().description();
    EXPECT_EQ(late->userVersion(), 9);
    EXPECT_EQ(columns(*late, "tracks"), trackColumns);
}
