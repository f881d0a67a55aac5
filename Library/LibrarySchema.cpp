/*
 * Builds the library's tables through nine numbered SQL scripts and runs the ones a file still
 * lacks. The version stored in the file decides: a new file reads 0 and gets all nine, one at 6
 * gets 7, 8 and 9. Order matters, since later scripts alter or refer to tables made by earlier
 * ones. A script that has run on a file is not run there again, so a change of format needs a new
 * step and a higher currentVersion, not an edit to an old script.
 */
#include "Library/LibrarySchema.h"

#include <array>

namespace qf {

namespace {

// AUTOINCREMENT keeps SQLite from handing out a deleted track's id again, so a removed track can
// return under its old one. The primary key of crate_tracks leads with crate_id, hence the extra
// index for lookups by track.
constexpr std::string_view step1 = R"sql(CREATE TABLE tracks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    path TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL DEFAULT '',
    artist TEXT NOT NULL DEFAULT '',
    album TEXT NOT NULL DEFAULT '',
    genre TEXT NOT NULL DEFAULT '',
    year INTEGER,
    comment TEXT NOT NULL DEFAULT '',
    duration REAL NOT NULL DEFAULT 0,
    file_size INTEGER NOT NULL DEFAULT 0,
    date_added REAL NOT NULL,
    tag_bpm REAL,
    tag_key TEXT,
    bpm REAL,
    grid_anchor REAL,
    grid_edited INTEGER NOT NULL DEFAULT 0,
    key_index INTEGER,
    key_confidence REAL,
    energy INTEGER,
    analysis_version INTEGER NOT NULL DEFAULT 0,
    analysis_error TEXT,
    has_artwork INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE crates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    position INTEGER NOT NULL DEFAULT 0,
    created_at REAL NOT NULL
);
CREATE TABLE crate_tracks (
    crate_id INTEGER NOT NULL REFERENCES crates(id) ON DELETE CASCADE,
    track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
    position INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (crate_id, track_id)
);
CREATE INDEX crate_tracks_by_track ON crate_tracks(track_id);)sql";

constexpr std::string_view step2 = R"sql(CREATE TABLE cue_points (
    track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
    slot INTEGER NOT NULL,
    position REAL NOT NULL,
    color INTEGER NOT NULL DEFAULT 0,
    label TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (track_id, slot)
);)sql";

// set_tracks declares no key, so one track can stand in a set twice; the implicit rowid is what
// mergeDuplicates uses to name a row.
constexpr std::string_view step3 = R"sql(CREATE TABLE sets (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    created_at REAL NOT NULL
);
CREATE TABLE set_tracks (
    set_id INTEGER NOT NULL REFERENCES sets(id) ON DELETE CASCADE,
    track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
    position INTEGER NOT NULL
);
CREATE INDEX set_tracks_by_set ON set_tracks(set_id, position);)sql";

constexpr std::string_view step4 = "ALTER TABLE tracks ADD COLUMN tempo_map TEXT;";

constexpr std::string_view step5 = R"sql(CREATE TABLE track_features (
    track_id INTEGER PRIMARY KEY REFERENCES tracks(id) ON DELETE CASCADE,
    version INTEGER NOT NULL,
    data BLOB NOT NULL
);)sql";

// SET NULL instead of a cascade lets a play outlive its track; the row's own title, artist and
// path still describe it then.
constexpr std::string_view step6 = R"sql(CREATE TABLE history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    track_id INTEGER REFERENCES tracks(id) ON DELETE SET NULL,
    played_at REAL NOT NULL,
    deck INTEGER NOT NULL DEFAULT 0,
    title TEXT NOT NULL DEFAULT '',
    artist TEXT NOT NULL DEFAULT '',
    bpm REAL,
    key_index INTEGER,
    path TEXT NOT NULL DEFAULT ''
);
CREATE INDEX history_by_time ON history(played_at);)sql";

// SQLite adds a NOT NULL column only with a non-null default, so existing tracks get rating 0.
// color stays nullable, with NULL for no colour.
constexpr std::string_view step7 = "ALTER TABLE tracks ADD COLUMN rating INTEGER NOT NULL DEFAULT 0;\n"
                                   "ALTER TABLE tracks ADD COLUMN color INTEGER;\n"
                                   "ALTER TABLE crates ADD COLUMN rules TEXT;";

constexpr std::string_view step8 = "ALTER TABLE tracks ADD COLUMN bpm_low REAL;\n"
                                   "ALTER TABLE tracks ADD COLUMN bpm_high REAL;";

constexpr std::string_view step9 = "ALTER TABLE cue_points ADD COLUMN loop_beats REAL;";

constexpr std::array<LibrarySchema::Step, 9> allSteps{{
    {1, step1}, {2, step2}, {3, step3}, {4, step4}, {5, step5},
    {6, step6}, {7, step7}, {8, step8}, {9, step9},
}};

} // namespace

std::span<const LibrarySchema::Step> LibrarySchema::steps() { return allSteps; }

SQLiteDatabase::Result<void> LibrarySchema::migrate(SQLiteDatabase& db) {
    const std::int64_t stored = db.userVersion();
    // Newer files are used as they are: no downgrade, nothing written.
    if (stored >= currentVersion) return {};
    return db.transaction([&]() -> SQLiteDatabase::Result<void> {
        // Another process opening the same file may have migrated it between
        // the read above and the write lock: only the version read under the
        // lock says which steps are still to run.
        const std::int64_t locked = db.userVersion();
        if (locked >= currentVersion) return {};
        for (const auto& step : allSteps) {
            if (step.number <= locked) continue;
            if (auto r = db.execute(std::string(step.script)); !r) return r;
        }
        // user_version is stored in the database file and rolls back with the tables, so a failure
        // can't leave the two disagreeing.
        return db.setUserVersion(currentVersion);
    });
}

} // namespace qf
