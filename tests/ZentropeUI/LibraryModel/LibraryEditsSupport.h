#pragma once
// The collections fixture (undo, planted store failures, counted writes) with
// the tracks the edits work on: stored rows read back, grids and live tempos.
#include "LibraryCollectionsSupport.h"

#include <string>

namespace qf::test {

class EditsFixture : public CollectionsFixture {
protected:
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
