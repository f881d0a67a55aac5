// Analysis results: tempo, grid, live-tempo range, key, energy, duration and
// the structure-feature blob. A hand-edited grid survives re-analysis.
#include "Library/LibraryRepository.h"

namespace qf {

// Takes no serial() of its own, since saveAnalysis() and saveFeatures() both call it from inside
// their serial() blocks. The row is stamped with the current StructureFeatures::version.
// features() and idsNeedingFeatures() filter on that number, so a blob stored under another
// version reads as absent and its track can be listed again.
LibraryRepository::Result<void> LibraryRepository::writeFeatures(const StructureFeatures& features, TrackID id) {
    return run("INSERT OR REPLACE INTO track_features (track_id, version, data) VALUES (?, ?, ?)",
               {Value::integer(id), Value::integer(StructureFeatures::version), Value::blob(features.encoded())});
}

LibraryRepository::Result<void> LibraryRepository::saveAnalysis(const TrackAnalysis& a, TrackID id) {
    return serial([&]() -> Result<void> {
        const auto& grid = a.grid;
        const auto& live = a.liveTempo;
        // A fixed grid wins over a live tempo. With a grid at 128 and a live tempo of 126, bpm
        // becomes 128, while low and high still come from the live tempo. With neither, all four
        // values are NULL and wipe the old tempo of a track whose grid is not hand-edited.
        const Value tempo = grid ? Value::real(grid->bpm) : live ? Value::real(live->bpm) : Value::null();
        const Value anchor = grid ? Value::real(grid->anchor) : Value::null(); // a live tempo has none
        const Value low = live ? Value::real(live->low) : Value::null();
        const Value high = live ? Value::real(live->high) : Value::null();
        // The CASE tests read grid_edited from the row being updated, so no separate lookup is
        // needed. On a hand-edited track the four tempo columns keep their values, but key, energy
        // and version are still written. Duration is bound twice, once for the test and once as
        // the value, so a result of 0 keeps the stored length. The values must stay in the order
        // of the placeholders.
        auto updated = run("UPDATE tracks SET\n"
                           "    bpm = CASE WHEN grid_edited = 1 THEN bpm ELSE ? END,\n"
                           "    grid_anchor = CASE WHEN grid_edited = 1 THEN grid_anchor ELSE ? END,\n"
                           "    bpm_low = CASE WHEN grid_edited = 1 THEN bpm_low ELSE ? END,\n"
                           "    bpm_high = CASE WHEN grid_edited = 1 THEN bpm_high ELSE ? END,\n"
                           "    key_index = ?, key_confidence = ?, energy = ?,\n"
                           "    duration = CASE WHEN ? > 0 THEN ? ELSE duration END,\n"
                           "    analysis_version = ?, analysis_error = NULL\n"
                           "WHERE id = ?",
                           {tempo, anchor, low, high, keyValue(a.key), Value::real(a.keyConfidence),
                            Value::integer(a.energy), Value::real(a.duration), Value::real(a.duration),
                            Value::integer(TrackAnalysis::currentVersion), Value::integer(id)});
        if (!updated) return updated;
        // Features without frames keep an older blob. Not one transaction with
        // the update: a failed feature write keeps the saved analysis.
        if (a.features && a.features->count() > 0) return writeFeatures(*a.features, id);
        return {};
    });
}

// Stamps the current version along with the message, so the track counts as tried by this version.
// Tempo, key and energy from an earlier run stay as they are. The stored message keeps the track
// out of idsNeedingFeatures() until saveAnalysis() or resetAnalysis() clears it.
LibraryRepository::Result<void> LibraryRepository::saveAnalysisFailure(const std::string& message, TrackID id) {
    return serial([&] {
        return run("UPDATE tracks SET analysis_error = ?, analysis_version = ? WHERE id = ?",
                   {Value::text(message), Value::integer(TrackAnalysis::currentVersion), Value::integer(id)});
    });
}

// Version 0 marks a track as not analysed, which also takes it out of idsNeedingFeatures(). The
// old results and grid_edited are left alone, so a hand-edited grid still holds when the track is
// analysed again.
LibraryRepository::Result<void> LibraryRepository::resetAnalysis(const std::vector<TrackID>& ids) {
    return serial([&] {
        return transaction([&]() -> Result<void> {
            for (TrackID id : ids) {
                auto r = run("UPDATE tracks SET analysis_version = 0, analysis_error = NULL WHERE id = ?",
                             {Value::integer(id)});
                if (!r) return r;
            }
            return {};
        });
    });
}

// Passing edited as true makes saveAnalysis() leave all four tempo columns alone, even NULL ones,
// so an empty grid can be a lasting choice too. Passing false hands the columns back to the next
// analysis. The live range is cleared because it does not belong to a fixed grid.
LibraryRepository::Result<void> LibraryRepository::saveGrid(const std::optional<BeatGrid>& grid, TrackID id,
                                                            bool edited) {
    return serial([&] {
        return run("UPDATE tracks SET bpm = ?, grid_anchor = ?, grid_edited = ?, bpm_low = NULL, bpm_high = NULL "
                   "WHERE id = ?",
                   {grid ? Value::real(grid->bpm) : Value::null(), grid ? Value::real(grid->anchor) : Value::null(),
                    Value::flag(edited), Value::integer(id)});
    });
}

// The counterpart of saveGrid() for a tempo without a fixed beat position: the anchor is cleared,
// and each value not given is stored as NULL.
LibraryRepository::Result<void> LibraryRepository::saveLiveBPM(std::optional<double> bpm, std::optional<double> low,
                                                               std::optional<double> high, bool edited, TrackID id) {
    return serial([&] {
        return run("UPDATE tracks SET bpm = ?, grid_anchor = NULL, bpm_low = ?, bpm_high = ?, grid_edited = ? "
                   "WHERE id = ?",
                   {Value::optionalReal(bpm), Value::optionalReal(low), Value::optionalReal(high), Value::flag(edited),
                    Value::integer(id)});
    });
}

// Unlike saveAnalysis(), this also writes features without frames. Such a row still satisfies
// idsNeedingFeatures(), so the track is not listed again for this version.
LibraryRepository::Result<void> LibraryRepository::saveFeatures(const StructureFeatures& features, TrackID id) {
    return serial([&] { return writeFeatures(features, id); });
}

LibraryRepository::Result<std::optional<StructureFeatures>> LibraryRepository::features(TrackID id) {
    return serial([&]() -> Result<std::optional<StructureFeatures>> {
        auto blob = queryFirst("SELECT data FROM track_features WHERE track_id = ? AND version = ?",
                               {Value::integer(id), Value::integer(StructureFeatures::version)},
                               [](const Statement& row) { return row.blob(0); });
        // Two layers to unwrap: the outer one is a failed query, the inner one is no row for the
        // current version. Only the first is an error.
        if (!blob) return std::unexpected(blob.error());
        if (!*blob) return std::nullopt;
        return StructureFeatures::decode(**blob);
    });
}

LibraryRepository::Result<std::vector<LibraryRepository::TrackID>> LibraryRepository::idsNeedingFeatures() {
    return serial([&] {
        // NOT IN matches nothing once its subquery yields a NULL, so this relies on every feature
        // row having a track_id. Newest additions come first.
        return query("SELECT id FROM tracks\n"
                     "WHERE analysis_version > 0 AND analysis_error IS NULL AND tempo_map IS NULL\n"
                     "  AND id NOT IN (SELECT track_id FROM track_features WHERE version = ?)\n"
                     "ORDER BY date_added DESC",
                     {Value::integer(StructureFeatures::version)}, [](const Statement& row) { return row.integer(0); });
    });
}

} // namespace qf
