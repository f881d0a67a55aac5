// Saved sets: a name and a running order that may hold a track twice.
#include "Library/LibraryRepository.h"

#include "Analysis/Hash.h"

namespace qf {

// Oldest first; id settles the order of sets created at the same time.
LibraryRepository::Result<std::vector<DJSet>> LibraryRepository::allSets() {
    return serial([&] {
        return query("SELECT id, name FROM sets ORDER BY created_at, id", {},
                     [](const Statement& row) { return DJSet{row.integer(0), row.text(1)}; });
    });
}

// Names need not be unique; the new id alone tells two sets of one name apart.
LibraryRepository::Result<DJSet> LibraryRepository::createSet(const std::string& name) {
    return serial([&]() -> Result<DJSet> {
        auto done = run("INSERT INTO sets (name, created_at) VALUES (?, ?)",
                        {Value::text(name), Value::real(secondsSince1970(libraryNow()))});
        if (!done) return std::unexpected(done.error());
        // The id is read in the same serial block as the insert, since a later insert on the
        // connection would replace this value.
        return DJSet{lastInsertRowID(), name};
    });
}

// An id without a row changes nothing and still returns success.
LibraryRepository::Result<void> LibraryRepository::renameSet(SetID id, const std::string& name) {
    return serial([&] { return run("UPDATE sets SET name = ? WHERE id = ?", {Value::text(name), Value::integer(id)}); });
}

// Gives an empty optional when the set doesn't exist. The name and running order it returns are
// what restoreSet takes to bring the set back.
LibraryRepository::Result<std::optional<DeletedSet>> LibraryRepository::deleteSet(SetID id) {
    return serial([&] {
        return transaction([&]() -> Result<std::optional<DeletedSet>> {
            auto set = queryFirst("SELECT id, name FROM sets WHERE id = ?", {Value::integer(id)},
                                  [](const Statement& row) { return DJSet{row.integer(0), row.text(1)}; });
            if (!set) return std::unexpected(set.error());
            if (!*set) return std::optional<DeletedSet>();
            // Must come before the delete, which cascades to set_tracks. A track listed twice
            // appears twice.
            auto order = query("SELECT track_id FROM set_tracks WHERE set_id = ? ORDER BY position",
                               {Value::integer(id)}, [](const Statement& row) { return row.integer(0); });
            if (!order) return std::unexpected(order.error());
            if (auto done = run("DELETE FROM sets WHERE id = ?", {Value::integer(id)}); !done)
                return std::unexpected(done.error());
            return std::optional<DeletedSet>(DeletedSet{std::move(**set), std::move(*order)});
        });
    });
}

// Puts the set back under its old id, then its order. created_at becomes the time of the call, so
// allSets lists the set by when it was restored.
LibraryRepository::Result<void> LibraryRepository::restoreSet(const DJSet& set, const std::vector<TrackID>& trackIDs) {
    // Updated in place when the row is still there: a replace would delete
    // it first and take its running order with it.
    auto restored = serial([&] {
        return run("INSERT INTO sets (id, name, created_at) VALUES (?, ?, ?) "
                   "ON CONFLICT(id) DO UPDATE SET name = excluded.name, created_at = excluded.created_at",
                   {Value::integer(set.id), Value::text(set.name), Value::real(secondsSince1970(libraryNow()))});
    });
    if (!restored) return restored;
    // Runs only after the set row exists, as set_tracks.set_id refers to it.
    return setTracks(trackIDs, set.id);
}

// Replaces the whole order rather than patching it: old rows go, and positions count from 0 in
// list order, so 4, 9, 4 is stored at 0, 1 and 2. An empty list leaves an empty set.
LibraryRepository::Result<void> LibraryRepository::setTracks(const std::vector<TrackID>& trackIDs, SetID set) {
    return serial([&] {
        return transaction([&]() -> Result<void> {
            if (auto done = run("DELETE FROM set_tracks WHERE set_id = ?", {Value::integer(set)}); !done) return done;
            for (std::size_t i = 0; i < trackIDs.size(); ++i) {
                auto done = run("INSERT INTO set_tracks (set_id, track_id, position) VALUES (?, ?, ?)",
                                {Value::integer(set), Value::integer(trackIDs[i]), Value::integer(std::int64_t(i))});
                if (!done) return done;
            }
            return {};
        });
    });
}

// An unknown set and an empty one both give an empty list.
LibraryRepository::Result<std::vector<LibraryRepository::TrackID>> LibraryRepository::trackIDsInSet(SetID set) {
    return serial([&] {
        return query("SELECT track_id FROM set_tracks WHERE set_id = ? ORDER BY position", {Value::integer(set)},
                     [](const Statement& row) { return row.integer(0); });
    });
}

} // namespace qf

std::size_t std::hash<qf::DJSet>::operator()(const qf::DJSet& s) const noexcept {
    return qf::hashCombine(qf::hashValue(s.id), std::hash<std::string>{}(s.name));
}
