// Older library files written by hand, as the builds of their version left
// them (schema text and rows), brought forward by the migration and compared
// whole: every schema entry and every row of every table.
#include "Library/LibrarySchema.h"
#include "TestDatabase.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using qf::LibrarySchema;
using qf::SQLiteDatabase;
using V = SQLiteDatabase::Value;

namespace {

using qf::test::openOrDie;

// Whitespace layout inside the statements is free: runs become one space,
// none after "(" or before ")" and ",".
std::string normalised(const std::string& sql) {
    // Copies the text character by character and decides, when the next character is known,
    // whether the space before it stays. For example "t ( id INTEGER ,  n TEXT )" becomes "t (id
    // INTEGER, n TEXT)". No space is put in where there was no whitespace, so "(name,seq)" and
    // "(name, seq)" stay different texts.
    std::string out;
    for (char c : sql) {
        // The cast is needed because isspace is undefined for negative values, which a plain char
        // can hold for bytes outside ASCII.
        if (std::isspace(static_cast<unsigned char>(c))) {
            // Tabs and line breaks also come out as one plain space, and whitespace at the very
            // start adds nothing.
            if (!out.empty() && out.back() != ' ') out += ' ';
            continue;
        }
        if ((c == ')' || c == ',') && !out.empty() && out.back() == ' ') out.pop_back();
        // Whether a space after "(" must go is settled one character later: in "( id" the "i"
        // finds "( " at the end of the output and drops the space before it is added.
        if (!out.empty() && out.back() == ' ' && out.size() >= 2 && out[out.size() - 2] == '(') out.pop_back();
        out += c;
    }
    // A run at the end has no next character to remove it, so it is dropped here.
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// "type name on table: sql" per schema entry, by name.
std::vector<std::string> schema(SQLiteDatabase& db) {
    // Sorting by name makes the list independent of the order in which entries were created, which
    // differs between an upgraded file and a new one. SQLite's own entries, such as
    // sqlite_sequence and the automatic indexes, are listed too, so the expected layout has to
    // name them.
    auto rows = db.query("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name", {},
                         [](const SQLiteDatabase::Statement& s) {
                             // The automatic indexes behind UNIQUE and PRIMARY KEY have a NULL sql
                             // column. They are written as "(none)", so that their presence is
                             // still compared.
                             const auto sql = s.optionalText(3);
                             return s.text(0) + " " + s.text(1) + " on " + s.text(2) + ": " +
                                    (sql ? normalised(*sql) : std::string("(none)"));
                         });
    // ASSERT macros return without a value and so can't be used in a function that returns one. A
    // failed query is recorded here and gives an empty list, which then also differs from the
    // expected layout.
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<std::string>{};
}

// Every row of a table in rowid order, each value as SQL's quote() writes it.
std::vector<std::string> rows(SQLiteDatabase& db, const std::string& table) {
    auto names = db.query("SELECT name FROM pragma_table_info(?) ORDER BY cid", {V::text(table)},
                          [](const SQLiteDatabase::Statement& s) { return s.text(0); });
    EXPECT_TRUE(names && !names->empty()) << table;
    if (!names || names->empty()) return {};
    std::string select;
    // Joins the columns into one text expression. For set_tracks it reads quote(set_id) || ', ' ||
    // quote(track_id) || ', ' || quote(position). The quoting matters because joining with a plain
    // NULL would make the whole row NULL, while quote() gives the word NULL. It also keeps the
    // text '5' apart from the number 5 and writes blobs as X'..'.
    for (const auto& n : *names) select += (select.empty() ? "quote(" : " || ', ' || quote(") + n + ")";
    // Identifiers can't be bound, so the table name is put into the statement as text; the callers
    // here pass names from kTables. Where a table has an INTEGER PRIMARY KEY, rowid is that key.
    // In the others it is separate, so crate_tracks rows 2, 3 and 2, 1 are expected in the order
    // they were inserted, not in key order.
    auto got = db.query("SELECT " + select + " FROM " + table + " ORDER BY rowid", {},
                        [](const SQLiteDatabase::Statement& s) { return s.text(0); });
    EXPECT_TRUE(got) << table;
    return got ? *got : std::vector<std::string>{};
}

// Version 1: step 1 only.
constexpr const char* kVersion1 = R"sql(
CREATE TABLE tracks (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL UNIQUE, title TEXT NOT NULL DEFAULT '', artist TEXT NOT NULL DEFAULT '', album TEXT NOT NULL DEFAULT '', genre TEXT NOT NULL DEFAULT '', year INTEGER, comment TEXT NOT NULL DEFAULT '', duration REAL NOT NULL DEFAULT 0, file_size INTEGER NOT NULL DEFAULT 0, date_added REAL NOT NULL, tag_bpm REAL, tag_key TEXT, bpm REAL, grid_anchor REAL, grid_edited INTEGER NOT NULL DEFAULT 0, key_index INTEGER, key_confidence REAL, energy INTEGER, analysis_version INTEGER NOT NULL DEFAULT 0, analysis_error TEXT, has_artwork INTEGER NOT NULL DEFAULT 0);
CREATE TABLE crates (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, position INTEGER NOT NULL DEFAULT 0, created_at REAL NOT NULL);
CREATE TABLE crate_tracks (crate_id INTEGER NOT NULL REFERENCES crates(id) ON DELETE CASCADE, track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE, position INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (crate_id, track_id));
CREATE INDEX crate_tracks_by_track ON crate_tracks(track_id);
INSERT INTO tracks (id, path, title, artist, album, genre, year, comment, duration, file_size, date_added, tag_bpm, tag_key, bpm, grid_anchor, grid_edited, key_index, key_confidence, energy, analysis_version, analysis_error, has_artwork)
  VALUES (1, '/m/a.mp3', 'Alma', 'Celia', 'Son', 'Salsa', NULL, '', 215.5, 5123456, 1700000000.5, NULL, NULL, 96.0, 0.25, 0, 21, 0.75, 7, 2, NULL, 1);
INSERT INTO tracks (id, path, title, artist, album, genre, year, comment, duration, file_size, date_added, tag_bpm, tag_key, bpm, grid_anchor, grid_edited, key_index, key_confidence, energy, analysis_version, analysis_error, has_artwork)
  VALUES (3, '/m/c.flac', 'Cielo', '', '', '', 1999, 'live', 301.0, 31000000, 1700000100.0, 124.0, '8A', 124.0, NULL, 1, NULL, NULL, NULL, 2, 'Too short to analyze', 0);
INSERT INTO crates (id, name, position, created_at) VALUES (2, 'Warm-up', 1, 1700000200.25);
INSERT INTO crate_tracks (crate_id, track_id, position) VALUES (2, 3, 0), (2, 1, 1);
PRAGMA user_version = 1;
)sql";

// Version 5: steps 1 to 5, with tempo_map as step 4 added it.
constexpr const char* kVersion5 = R"sql(
CREATE TABLE tracks (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL UNIQUE, title TEXT NOT NULL DEFAULT '', artist TEXT NOT NULL DEFAULT '', album TEXT NOT NULL DEFAULT '', genre TEXT NOT NULL DEFAULT '', year INTEGER, comment TEXT NOT NULL DEFAULT '', duration REAL NOT NULL DEFAULT 0, file_size INTEGER NOT NULL DEFAULT 0, date_added REAL NOT NULL, tag_bpm REAL, tag_key TEXT, bpm REAL, grid_anchor REAL, grid_edited INTEGER NOT NULL DEFAULT 0, key_index INTEGER, key_confidence REAL, energy INTEGER, analysis_version INTEGER NOT NULL DEFAULT 0, analysis_error TEXT, has_artwork INTEGER NOT NULL DEFAULT 0, tempo_map TEXT);
CREATE TABLE crates (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, position INTEGER NOT NULL DEFAULT 0, created_at REAL NOT NULL);
CREATE TABLE crate_tracks (crate_id INTEGER NOT NULL REFERENCES crates(id) ON DELETE CASCADE, track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE, position INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (crate_id, track_id));
CREATE INDEX crate_tracks_by_track ON crate_tracks(track_id);
CREATE TABLE cue_points (track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE, slot INTEGER NOT NULL, position REAL NOT NULL, color INTEGER NOT NULL DEFAULT 0, label TEXT NOT NULL DEFAULT '', PRIMARY KEY (track_id, slot));
CREATE TABLE sets (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, created_at REAL NOT NULL);
CREATE TABLE set_tracks (set_id INTEGER NOT NULL REFERENCES sets(id) ON DELETE CASCADE, track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE, position INTEGER NOT NULL);
CREATE INDEX set_tracks_by_set ON set_tracks(set_id, position);
CREATE TABLE track_features (track_id INTEGER PRIMARY KEY REFERENCES tracks(id) ON DELETE CASCADE, version INTEGER NOT NULL, data BLOB NOT NULL);
INSERT INTO tracks (id, path, title, artist, date_added, bpm, key_index, analysis_version, tempo_map)
  VALUES (4, '/m/d.wav', 'Dos', 'Tres', 1700000300.0, 88.5, 5, 2, '{"anchors":[]}');
INSERT INTO tracks (id, path, date_added) VALUES (7, '/m/e.m4a', 1700000400.0);
INSERT INTO crates (id, name, created_at) VALUES (1, 'Late', 5.0);
INSERT INTO crate_tracks (crate_id, track_id) VALUES (1, 7);
INSERT INTO cue_points (track_id, slot, position, color, label) VALUES (4, 0, 12.5, 3, 'Drop'), (4, 7, 0.0, 0, '');
INSERT INTO sets (id, name, created_at) VALUES (1, 'Friday', 1700000500.0);
INSERT INTO set_tracks (set_id, track_id, position) VALUES (1, 7, 0), (1, 4, 1), (1, 7, 2);
INSERT INTO track_features (track_id, version, data) VALUES (4, 1, X'00FF10');
PRAGMA user_version = 5;
)sql";

// The version 9 layout, each entry as the migration must leave it.
const std::vector<std::string> kSchemaAt9 = {
    "table crate_tracks on crate_tracks: CREATE TABLE crate_tracks (crate_id INTEGER NOT NULL REFERENCES crates(id) "
    "ON DELETE CASCADE, track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE, position INTEGER NOT NULL "
    "DEFAULT 0, PRIMARY KEY (crate_id, track_id))",
    "index crate_tracks_by_track on crate_tracks: CREATE INDEX crate_tracks_by_track ON crate_tracks(track_id)",
    "table crates on crates: CREATE TABLE crates (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, position "
    "INTEGER NOT NULL DEFAULT 0, created_at REAL NOT NULL, rules TEXT)",
    "table cue_points on cue_points: CREATE TABLE cue_points (track_id INTEGER NOT NULL REFERENCES tracks(id) ON "
    "DELETE CASCADE, slot INTEGER NOT NULL, position REAL NOT NULL, color INTEGER NOT NULL DEFAULT 0, label TEXT NOT "
    "NULL DEFAULT '', loop_beats REAL, PRIMARY KEY (track_id, slot))",
    "table history on history: CREATE TABLE history (id INTEGER PRIMARY KEY AUTOINCREMENT, track_id INTEGER "
    "REFERENCES tracks(id) ON DELETE SET NULL, played_at REAL NOT NULL, deck INTEGER NOT NULL DEFAULT 0, title TEXT "
    "NOT NULL DEFAULT '', artist TEXT NOT NULL DEFAULT '', bpm REAL, key_index INTEGER, path TEXT NOT NULL DEFAULT '')",
    "index history_by_time on history: CREATE INDEX history_by_time ON history(played_at)",
    "table set_tracks on set_tracks: CREATE TABLE set_tracks (set_id INTEGER NOT NULL REFERENCES sets(id) ON DELETE "
    "CASCADE, track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE, position INTEGER NOT NULL)",
    "index set_tracks_by_set on set_tracks: CREATE INDEX set_tracks_by_set ON set_tracks(set_id, position)",
    "table sets on sets: CREATE TABLE sets (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, created_at REAL "
    "NOT NULL)",
    "index sqlite_autoindex_crate_tracks_1 on crate_tracks: (none)",
    "index sqlite_autoindex_cue_points_1 on cue_points: (none)",
    "index sqlite_autoindex_tracks_1 on tracks: (none)",
    "table sqlite_sequence on sqlite_sequence: CREATE TABLE sqlite_sequence(name,seq)",
    "table track_features on track_features: CREATE TABLE track_features (track_id INTEGER PRIMARY KEY REFERENCES "
    "tracks(id) ON DELETE CASCADE, version INTEGER NOT NULL, data BLOB NOT NULL)",
    "table tracks on tracks: CREATE TABLE tracks (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL UNIQUE, "
    "title TEXT NOT NULL DEFAULT '', artist TEXT NOT NULL DEFAULT '', album TEXT NOT NULL DEFAULT '', genre TEXT NOT "
    "NULL DEFAULT '', year INTEGER, comment TEXT NOT NULL DEFAULT '', duration REAL NOT NULL DEFAULT 0, file_size "
    "INTEGER NOT NULL DEFAULT 0, date_added REAL NOT NULL, tag_bpm REAL, tag_key TEXT, bpm REAL, grid_anchor REAL, "
    "grid_edited INTEGER NOT NULL DEFAULT 0, key_index INTEGER, key_confidence REAL, energy INTEGER, analysis_version "
    "INTEGER NOT NULL DEFAULT 0, analysis_error TEXT, has_artwork INTEGER NOT NULL DEFAULT 0, tempo_map TEXT, rating "
    "INTEGER NOT NULL DEFAULT 0, color INTEGER, bpm_low REAL, bpm_high REAL)",
};

// The order is shared with the row lists of each fixture, which are matched by index. A table
// added here needs a list at the same place in every fixture, even an empty one, or the lookup
// runs past the end. sqlite_sequence is included so that the AUTOINCREMENT counters are compared
// as well.
const std::vector<std::string> kTables = {"tracks",     "crates",         "crate_tracks", "cue_points",
                                          "sets",       "set_tracks",     "track_features", "history",
                                          "sqlite_sequence"};

// One older file: the script that builds it and the content expected once it has been migrated.
struct Fixture {
    const char* name;
    const char* sql;
    std::vector<std::vector<std::string>> rows; // per table of kTables, after the migration
};

} // namespace

// Each script is run on a database file of its own and then migrated. The result is compared in
// three parts: the version number, the schema entries and the rows of each table in kTables.
TEST(LibrarySchemaMigration, HandWrittenOlderFilesReachTheWholeVersionNineLayoutWithEveryRow) {
    // Columns that a script's layout lacks must appear with their defaults. A version 1 track
    // therefore ends in NULL, 0, NULL, NULL, NULL for tempo_map, rating, color, bpm_low and
    // bpm_high. Defaults of REAL columns print as 0.0, those of INTEGER columns as 0. In version
    // 5, track 7 stands twice in the set, and both places must survive. The counters in
    // sqlite_sequence hold the highest id used, so 'tracks' is 3 with two rows, and history has no
    // entry because nothing was inserted into it.
    const std::vector<Fixture> fixtures = {
        {"version 1",
         kVersion1,
         {{"1, '/m/a.mp3', 'Alma', 'Celia', 'Son', 'Salsa', NULL, '', 215.5, 5123456, 1700000000.5, NULL, NULL, 96.0, "
           "0.25, 0, 21, 0.75, 7, 2, NULL, 1, NULL, 0, NULL, NULL, NULL",
           "3, '/m/c.flac', 'Cielo', '', '', '', 1999, 'live', 301.0, 31000000, 1700000100.0, 124.0, '8A', 124.0, "
           "NULL, 1, NULL, NULL, NULL, 2, 'Too short to analyze', 0, NULL, 0, NULL, NULL, NULL"},
          {"2, 'Warm-up', 1, 1700000200.25, NULL"},
          {"2, 3, 0", "2, 1, 1"},
          {},
          {},
          {},
          {},
          {},
          {"'tracks', 3", "'crates', 2"}}},
        {"version 5",
         kVersion5,
         {{"4, '/m/d.wav', 'Dos', 'Tres', '', '', NULL, '', 0.0, 0, 1700000300.0, NULL, NULL, 88.5, NULL, 0, 5, "
           "NULL, NULL, 2, NULL, 0, '{\"anchors\":[]}', 0, NULL, NULL, NULL",
           "7, '/m/e.m4a', '', '', '', '', NULL, '', 0.0, 0, 1700000400.0, NULL, NULL, NULL, NULL, 0, NULL, NULL, "
           "NULL, 0, NULL, 0, NULL, 0, NULL, NULL, NULL"},
          {"1, 'Late', 0, 5.0, NULL"},
          {"1, 7, 0"},
          {"4, 0, 12.5, 3, 'Drop', NULL", "4, 7, 0.0, 0, '', NULL"},
          {"1, 'Friday', 1700000500.0"},
          {"1, 7, 0", "1, 4, 1", "1, 7, 2"},
          {"4, 1, X'00FF10'"},
          {},
          {"'tracks', 7", "'crates', 1", "'sets', 1"}}},
    };
    for (const Fixture& f : fixtures) {
        // The same checks run for each fixture, so the name is attached to failures inside the
        // loop to tell them apart.
        SCOPED_TRACE(f.name);
        // Declared inside the loop because the scripts use plain CREATE TABLE, which would fail on
        // tables left by the fixture before. It also stands before db, so the database object is
        // destroyed first and the folder after it.
        qf::test::TestFolder folder;
        auto db = openOrDie(folder.file("library.sqlite"));
        ASSERT_TRUE(db);
        // The script sets user_version in its last statement, so the file already carries its old
        // version number when the migration starts.
        ASSERT_TRUE(db->execute(f.sql));
        ASSERT_TRUE(LibrarySchema::migrate(*db));
        // The version number is not part of sqlite_master, so the schema comparison below would
        // not notice a wrong one.
        EXPECT_EQ(db->userVersion(), 9);
        EXPECT_EQ(schema(*db), kSchemaAt9);
        // EXPECT lets the loop go on after a difference, so one run shows each table that came out
        // wrong.
        for (std::size_t t = 0; t < kTables.size(); ++t) EXPECT_EQ(rows(*db, kTables[t]), f.rows[t]) << kTables[t];
    }
}

// Compares a database built from nothing with the same list as the upgraded ones, so the two ways
// to the current layout can't drift apart unnoticed. The list fits an empty database too, because
// SQLite creates sqlite_sequence with the first AUTOINCREMENT table and the automatic indexes with
// their tables, before there are any rows.
TEST(LibrarySchemaMigration, NewFileHasTheSameLayout) {
    auto db = openOrDie(":memory:");
    ASSERT_TRUE(LibrarySchema::migrate(*db));
    EXPECT_EQ(schema(*db), kSchemaAt9);
}
