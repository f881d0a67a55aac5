// Hot cues and saved loops, one row per track and pad slot.
#include "Library/LibraryRepository.h"

#include <cmath>

namespace qf {

// Takes no serial() itself; cues() adds it. The column order matches the constructor's arguments,
// and a NULL loop_beats gives a cue without a loop.
LibraryRepository::Result<std::vector<HotCue>> LibraryRepository::fetchCues(TrackID trackID) {
    return query("SELECT slot, position, color, label, loop_beats FROM cue_points WHERE track_id = ? ORDER BY slot",
                 {Value::integer(trackID)}, [](const Statement& row) {
                     // The constructor drops a loop length that is not finite and above 0.
                     return HotCue(int(row.integer(0)), row.real(1), int(row.integer(2)), row.text(3),
                                   row.optionalReal(4));
                 });
}

LibraryRepository::Result<void> LibraryRepository::insertCue(const HotCue& cue, TrackID trackID) {
    // An unusable cue is skipped and reported as success, so saveCue() does not tell its caller
    // that nothing was stored. Valid slots run from 0 to slotCount - 1. A NaN position must not
    // get through, as SQLite would store it as NULL.
    if (cue.slot < 0 || cue.slot >= HotCue::slotCount || !std::isfinite(cue.position)) return {};
    // Saving to an occupied slot replaces the whole row, so the old label, color and loop are not
    // merged into the new cue.
    return run("INSERT OR REPLACE INTO cue_points (track_id, slot, position, color, label, loop_beats) "
               "VALUES (?, ?, ?, ?, ?, ?)",
               {Value::integer(trackID), Value::integer(cue.slot), Value::real(cue.position),
                Value::integer(cue.colorIndex), Value::text(cue.label), Value::optionalReal(cue.loopBeats)});
}

LibraryRepository::Result<std::vector<HotCue>> LibraryRepository::cues(TrackID trackID) {
    return serial([&] { return fetchCues(trackID); });
}

LibraryRepository::Result<void> LibraryRepository::saveCue(const HotCue& cue, TrackID trackID) {
    return serial([&] { return insertCue(cue, trackID); });
}

// Deleting from an empty slot changes nothing.
LibraryRepository::Result<void> LibraryRepository::deleteCue(int slot, TrackID trackID) {
    return serial([&] {
        return run("DELETE FROM cue_points WHERE track_id = ? AND slot = ?",
                   {Value::integer(trackID), Value::integer(slot)});
    });
}

// Tracks without cues form no group and are missing from the map, so a caller has to read a
// missing id as 0.
LibraryRepository::Result<std::unordered_map<LibraryRepository::TrackID, std::int64_t>> LibraryRepository::cueCounts() {
    return serial([&]() -> Result<std::unordered_map<TrackID, std::int64_t>> {
        auto rows = query("SELECT track_id, COUNT(*) FROM cue_points GROUP BY track_id", {},
                          [](const Statement& row) { return std::make_pair(row.integer(0), row.integer(1)); });
        if (!rows) return std::unexpected(rows.error());
        // GROUP BY yields each track once, so no pair is dropped as a duplicate key.
        return std::unordered_map<TrackID, std::int64_t>(rows->begin(), rows->end());
    });
}

} // namespace qf
