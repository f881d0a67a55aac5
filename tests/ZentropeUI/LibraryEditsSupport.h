#pragma once
// The library model with an undo manager, each user action its own event,
// and store failures planted as SQLite triggers on the test's second
// connection.
#include "LibraryModelSupport.h"
#include "UndoSteps.h"

#include "Core/MainQueue.h"
#include "Model/UndoManager.h"

#include <string>

namespace qf::test {

class EditsFixture : public ModelFixture, protected UndoSteps {
protected:
    LibraryViewModel& openWithUndo() {
        auto& m = open();
        m.undoManager = &undo;
        return m;
    }
    // Statements of `kind` on `table` fail while `when` holds.
    void failOn(const std::string& kind, const std::string& table, const std::string& when = "1") {
        lib.exec("CREATE TRIGGER fail_" + table + "_" + kind + " BEFORE " + kind + " ON " + table + " WHEN " + when +
                 " BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    }
    void stopFailing(const std::string& kind, const std::string& table) {
        lib.exec("DROP TRIGGER fail_" + table + "_" + kind);
    }
    // Counts every row written to tracks from now on (table "writes").
    void countWritesOnTracks() {
        lib.exec("CREATE TABLE IF NOT EXISTS writes (n INTEGER)");
        for (const char* kind : {"INSERT", "DELETE", "UPDATE"})
            lib.exec(std::string("CREATE TRIGGER count_tracks_") + kind + " AFTER " + kind +
                     " ON tracks BEGIN INSERT INTO writes VALUES (1); END");
    }
    // The stored row, also once the model owns the store.
    LibraryTrack reread(std::int64_t id) {
        auto t = repo->track(id);
        EXPECT_TRUE(t && *t) << "track " << id;
        return t && *t ? **t : LibraryTrack{};
    }
    // A track with a 4-beat grid.
    LibraryTrack gridTrack(const std::string& name, double bpm, double anchor, bool edited = false) {
        auto t = add(name, 1000);
        set("bpm = ?, grid_anchor = ?, grid_edited = ?, analysis_version = 1", t.id,
            {SQLiteDatabase::Value::real(bpm), SQLiteDatabase::Value::real(anchor),
             SQLiteDatabase::Value::integer(edited ? 1 : 0)});
        return reread(t.id);
    }
    LibraryTrack liveTrack(const std::string& name, double bpm, double low, double high) {
        auto t = add(name, 1000);
        set("bpm = ?, bpm_low = ?, bpm_high = ?, analysis_version = 1", t.id,
            {SQLiteDatabase::Value::real(bpm), SQLiteDatabase::Value::real(low), SQLiteDatabase::Value::real(high)});
        return reread(t.id);
    }
};

} // namespace qf::test
