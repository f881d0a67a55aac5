#pragma once
// The one gateway to the library database: owns the connection, finds the
// data folder, migrates the file and offers one synchronous call per library
// need. Every public call holds the repository's one mutex (its serial
// queue) from start to end, so calls from any thread never interleave; no
// call ever enters another.
//
// The implementation is split by store (LibraryRepository.cpp for the core
// and track rows, LibraryRepository<Store>.cpp for the others); all of them
// go through the private helper layer declared at the bottom.
#include "Analysis/StructureFeatures.h"
#include "Analysis/TrackAnalysis.h"
#include "Library/HotCue.h"
#include "Library/LibraryTrack.h"
#include "Library/SQLiteDatabase.h"
// Value types of the crates, sets, history, removal, tag and merge stores.
#include "Library/Crate.h"
#include "Library/DJSet.h"
#include "Library/MergeSnapshot.h"
#include "Library/PlayRecord.h"
#include "Library/RemovedTracksSnapshot.h"
#include "Library/TagEdit.h"

#include "Core/Error.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qf {

class LibraryRepository {
public:
    using Error = SQLiteDatabase::Error;
    template <class T>
    using Result = SQLiteDatabase::Result<T>;
    using TrackID = std::int64_t;

    // The program's data folder, "<XDG data home>/Quillfen Pro". Moves an
    // older "Zentrope" folder there once, when only that one exists. Not
    // created here.
    static std::filesystem::path appSupportDirectory();
    // appSupportDirectory() / "library.sqlite".
    static std::filesystem::path defaultLocation();

    // Opens (creating its folder first) and migrates the file, or an
    // in-memory library when `location` is absent. Fails with the folder's
    // file-system error or the database error (as its description).
    static std::expected<std::unique_ptr<LibraryRepository>, qf::Error> open(
        std::optional<std::filesystem::path> location);

    LibraryRepository(const LibraryRepository&) = delete;
    LibraryRepository& operator=(const LibraryRepository&) = delete;
    ~LibraryRepository();

    // Absent for the in-memory library.
    const std::optional<std::filesystem::path>& location() const { return location_; }

    // ---- tracks (LibraryRepository.cpp) ----
    // Newest first; equal dates, higher id first.
    Result<std::vector<LibraryTrack>> allTracks();
    Result<std::optional<LibraryTrack>> track(TrackID id);
    Result<std::optional<TrackID>> trackID(const std::string& path);
    Result<std::unordered_set<std::string>> allPaths();
    // A path already stored returns its track unchanged (the metadata is ignored).
    Result<LibraryTrack> insert(const std::string& path, const ImportedMetadata& metadata, LibraryDate dateAdded);
    // A rendered bridge track: replaces any track at the path (with its cues,
    // crate and set rows and features) by a new row, in one transaction.
    Result<LibraryTrack> insertGenerated(const std::string& path, const ImportedMetadata& metadata,
                                         const TempoMap& tempoMap, std::int64_t energy, LibraryDate dateAdded);
    Result<void> setHasArtwork(bool hasArtwork, TrackID id);

    // ---- analysis results (LibraryRepositoryAnalysis.cpp) ----
    // A hand-edited grid (grid_edited 1) keeps bpm, anchor and range.
    Result<void> saveAnalysis(const TrackAnalysis& analysis, TrackID id);
    Result<void> saveAnalysisFailure(const std::string& message, TrackID id);
    Result<void> resetAnalysis(const std::vector<TrackID>& ids);
    Result<void> saveGrid(const std::optional<BeatGrid>& grid, TrackID id, bool edited);
    Result<void> saveLiveBPM(std::optional<double> bpm, std::optional<double> low, std::optional<double> high,
                             bool edited, TrackID id);
    Result<void> saveFeatures(const StructureFeatures& features, TrackID id);
    // Absent when there is no version-1 blob or it does not decode.
    Result<std::optional<StructureFeatures>> features(TrackID id);
    // Analysed, unfailed, non-bridge tracks without a feature blob; newest first.
    Result<std::vector<TrackID>> idsNeedingFeatures();

    // ---- hot cues (LibraryRepositoryCues.cpp) ----
    // Ascending slot.
    Result<std::vector<HotCue>> cues(TrackID trackID);
    // A slot outside 0-7 or a non-finite position is dropped without an error.
    Result<void> saveCue(const HotCue& cue, TrackID trackID);
    Result<void> deleteCue(int slot, TrackID trackID);
    // Only tracks with at least one cue.
    Result<std::unordered_map<TrackID, std::int64_t>> cueCounts();

    // ======== stores of marks, history, sets, crates, removal, tags, merge ========
    using CrateID = std::int64_t;
    using SetID = std::int64_t;
    using PlayID = std::int64_t;

    // ---- ratings and colour tags (LibraryRepositoryMarks.cpp) ----
    // The rating is clamped to 0-5; the colour is stored as given (NULL when absent).
    Result<void> setRating(std::int64_t rating, const std::vector<TrackID>& ids);
    Result<void> setColor(std::optional<std::int64_t> color, const std::vector<TrackID>& ids);

    // ---- play history (LibraryRepositoryHistory.cpp) ----
    // The record's own id is ignored; returns the new one.
    Result<PlayID> logPlay(const PlayRecord& play);
    // Oldest first.
    Result<std::vector<PlayRecord>> history();
    Result<void> deleteHistory(const std::vector<PlayID>& ids);

    // ---- sets (LibraryRepositorySets.cpp) ----
    // In creation order.
    Result<std::vector<DJSet>> allSets();
    Result<DJSet> createSet(const std::string& name);
    Result<void> renameSet(SetID id, const std::string& name);
    // Absent when there is no such set.
    Result<std::optional<DeletedSet>> deleteSet(SetID id);
    // The set row under its old id (created now), then its running order as
    // setTracks() writes it, in two separate calls: a failing second step
    // leaves the set in place with the rows it had.
    Result<void> restoreSet(const DJSet& set, const std::vector<TrackID>& trackIDs);
    // Replaces the running order, positions 0, 1, 2 …
    Result<void> setTracks(const std::vector<TrackID>& trackIDs, SetID set);
    Result<std::vector<TrackID>> trackIDsInSet(SetID set);

    // ---- crates and smart crates (LibraryRepositoryCrates.cpp) ----
    // By position, then id; unreadable rules read as a plain crate.
    Result<std::vector<Crate>> allCrates();
    // At one past the largest position in use.
    Result<Crate> createCrate(const std::string& name);
    Result<Crate> createSmartCrate(const std::string& name, const SmartRules& rules);
    Result<void> setRules(const SmartRules& rules, CrateID crate);
    Result<void> renameCrate(CrateID crate, const std::string& name);
    // Absent when there is no such crate.
    Result<std::optional<DeletedCrateSnapshot>> deleteCrate(CrateID crate);
    // Under the old id (updated in place if present), created now, then the members.
    Result<void> restore(const DeletedCrateSnapshot& snapshot);
    // By position, then insertion order.
    Result<std::vector<TrackID>> trackIDsInCrate(CrateID crate);
    // After every member, in the given order; returns the ids actually added.
    Result<std::vector<TrackID>> addTracks(const std::vector<TrackID>& trackIDs, CrateID crate);
    // The rows removed; the others keep their positions.
    Result<std::vector<CrateMembership>> removeTracks(const std::vector<TrackID>& trackIDs, CrateID fromCrate);
    // Rows already present are kept as they are.
    Result<void> restore(const std::vector<CrateMembership>& memberships);

    // ---- track removal and undo (LibraryRepositoryRemoval.cpp) ----
    // Deletes the tracks with their cues, crate and set rows and features.
    Result<RemovedTracksSnapshot> removeTracks(const std::vector<TrackID>& ids);
    // Rows under their old ids, updated in place when present; a path now
    // held by another track fails (code 19) and nothing is written.
    Result<void> restore(const RemovedTracksSnapshot& snapshot);

    // ---- tag edits (LibraryRepositoryTags.cpp) ----
    // An empty edit runs nothing; otherwise one transaction for all ids.
    Result<void> updateTags(const TagEdit& edit, const std::vector<TrackID>& ids);

    // ---- duplicate merge (LibraryRepositoryMerge.cpp) ----
    // Absent when nothing was merged (no duplicates, or no keeper).
    Result<std::optional<MergeSnapshot>> mergeDuplicates(TrackID keep, const std::vector<TrackID>& remove);
    // The duplicates back first (one call), then the keeper's old state (another).
    Result<void> undoMerge(const MergeSnapshot& snapshot);

private:
    using Value = SQLiteDatabase::Value;
    using Values = SQLiteDatabase::Values;
    using Statement = SQLiteDatabase::Statement;

    LibraryRepository(std::unique_ptr<SQLiteDatabase> db, std::optional<std::filesystem::path> location);

    // ======== the helper layer every store file uses ========
    // Everything below runs only inside serial(); none of it locks.

    // The serial queue: runs `body` with the mutex held for the whole call.
    // Every public operation is exactly `return serial([&] { … });`.
    template <class Body>
    auto serial(Body&& body) -> std::invoke_result_t<Body&>;

    // One statement, values bound, rows discarded.
    Result<void> run(const std::string& sql, const Values& values = {});
    // One statement, values bound; `reader(const Statement&)` maps each row.
    template <class Reader>
    auto query(const std::string& sql, const Values& values, Reader&& reader, std::size_t expectedRows = 0);
    // The first row's value, absent when there is none.
    template <class Reader>
    auto queryFirst(const std::string& sql, const Values& values, Reader&& reader)
        -> Result<std::optional<std::invoke_result_t<Reader&, const Statement&>>>;
    // "BEGIN IMMEDIATE", body (returning Result<T>), "COMMIT"; on any failure
    // "ROLLBACK" and the first error. Does not nest.
    template <class Body>
    auto transaction(Body&& body) -> std::invoke_result_t<Body&>;
    TrackID lastInsertRowID() const { return db_->lastInsertRowID(); }

    // Track rows. A track query reads the 27 columns of `tracks` in table
    // order, then the play count and the last play: trackSelectFrom() (which
    // ends with the FROM clause) + a clause on `tracks` columns such as
    // " WHERE id = ?" or " ORDER BY date_added DESC"; rows go through readTrack.
    static const std::string& trackColumns(); // the 27 names, "id, path, …"
    static const std::string& trackSelectFrom();
    Result<std::vector<LibraryTrack>> queryTracks(const std::string& clause, const Values& values,
                                                  std::size_t expectedRows = 0);
    Result<std::optional<LibraryTrack>> queryFirstTrack(const std::string& clause, const Values& values);
    static LibraryTrack readTrack(const Statement& row);
    // The insert's bind values in column order: 26 without the id, 27 with it.
    static Values trackValues(const LibraryTrack& track, bool includeID);
    // INSERT of every column but the id; returns the track with its new id.
    Result<LibraryTrack> insertTrackRow(LibraryTrack track);
    // Key index encoding (tonic + 12 when minor); NULL or outside 0-23 = no key.
    static std::optional<MusicalKey> keyFromIndex(std::optional<std::int64_t> index);
    static Value keyValue(const std::optional<MusicalKey>& key);

    // Cue rows, shared by the cue store and by removal / merge.
    Result<std::vector<HotCue>> fetchCues(TrackID trackID);
    Result<void> insertCue(const HotCue& cue, TrackID trackID);

    // Feature rows (format version 1).
    Result<void> writeFeatures(const StructureFeatures& features, TrackID id);

    // ---- store helpers (removal, crates, merge) ----
    // Rows changed by the last statement.
    std::int64_t changes() const;
    // Every crate row of one track: "SELECT crate_id, track_id, position …".
    Result<std::vector<CrateMembership>> fetchMemberships(TrackID trackID);
    // INSERT OR IGNORE of one crate row (a present pair is kept).
    Result<void> insertMembership(const CrateMembership& membership);
    // Puts a removed track back under its id, updating a present row in
    // place so nothing hanging on it cascades away.
    Result<void> restoreTrackRow(const LibraryTrack& track);
    // The body of restore(RemovedTracksSnapshot), inside the caller's transaction.
    Result<void> restoreRemoved(const RemovedTracksSnapshot& snapshot);

    std::unique_ptr<SQLiteDatabase> db_;
    std::optional<std::filesystem::path> location_;
    std::mutex queue_;
    std::atomic<std::thread::id> queueHolder_{};
};

// ---- helper layer templates ----

template <class Body>
auto LibraryRepository::serial(Body&& body) -> std::invoke_result_t<Body&> {
    // A call from inside a call would wait for itself forever.
    if (queueHolder_.load(std::memory_order_relaxed) == std::this_thread::get_id()) std::terminate();
    std::lock_guard lock(queue_);
    queueHolder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    struct Release {
        std::atomic<std::thread::id>& holder;
        ~Release() { holder.store(std::thread::id{}, std::memory_order_relaxed); }
    } release{queueHolder_};
    return body();
}

template <class Reader>
auto LibraryRepository::query(const std::string& sql, const Values& values, Reader&& reader, std::size_t expectedRows) {
    return db_->query(sql, values, std::forward<Reader>(reader), expectedRows);
}

template <class Reader>
auto LibraryRepository::queryFirst(const std::string& sql, const Values& values, Reader&& reader)
    -> Result<std::optional<std::invoke_result_t<Reader&, const Statement&>>> {
    using Row = std::invoke_result_t<Reader&, const Statement&>;
    auto rows = db_->query(sql, values, std::forward<Reader>(reader));
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty()) return std::optional<Row>();
    return std::optional<Row>(std::move(rows->front()));
}

template <class Body>
auto LibraryRepository::transaction(Body&& body) -> std::invoke_result_t<Body&> {
    return db_->transaction(std::forward<Body>(body));
}

} // namespace qf
