// Crates and smart crates: plain crates own ordered member rows, smart
// crates own a rule text. Positions are never renumbered; restores bring
// rows back with their old ids and positions.
#include "Library/LibraryRepository.h"

#include "Analysis/Hash.h"

#include <sqlite3.h>

namespace qf {

namespace {

// A NULL, empty or unreadable rule text reads as a plain crate.
Crate readCrate(const SQLiteDatabase::Statement& row) {
    // Columns are read by index, so a SELECT using this reader must list id, name, position, rules
    // in that order.
    const auto rules = row.optionalText(3);
    return Crate{row.integer(0), row.text(1), row.integer(2),
                 rules ? SmartRules::decode(std::string_view(*rules)) : std::nullopt};
}

// Expects crate_id, track_id, position, in that order.
CrateMembership readMembership(const SQLiteDatabase::Statement& row) {
    return CrateMembership{row.integer(0), row.integer(1), row.integer(2)};
}

} // namespace

// ---- helpers shared with removal and merge ----

std::int64_t LibraryRepository::changes() const { return sqlite3_changes64(db_->handle()); }

// Like insertMembership(), this takes no serial() or transaction() itself, so it can run as one
// step of a caller's block. The rows come back in no set order.
LibraryRepository::Result<std::vector<CrateMembership>> LibraryRepository::fetchMemberships(TrackID trackID) {
    return query("SELECT crate_id, track_id, position FROM crate_tracks WHERE track_id = ?", {Value::integer(trackID)},
                 &readMembership);
}

// A pair that is already present keeps its old position and still counts as success. A caller that
// needs to know whether a row was added has to ask changes() straight afterwards.
LibraryRepository::Result<void> LibraryRepository::insertMembership(const CrateMembership& m) {
    // IGNORE covers only a pair already present; a missing crate or track
    // still fails its foreign key.
    return run("INSERT OR IGNORE INTO crate_tracks (crate_id, track_id, position) VALUES (?, ?, ?)",
               {Value::integer(m.crateID), Value::integer(m.trackID), Value::integer(m.position)});
}

// ---- crates ----

LibraryRepository::Result<std::vector<Crate>> LibraryRepository::allCrates() {
    // Two crates can share a position, since a restored crate takes back its old one even if
    // another crate has been given it meanwhile. The id then settles the order.
    return serial([&] { return query("SELECT id, name, position, rules FROM crates ORDER BY position, id", {}, &readCrate); });
}

LibraryRepository::Result<Crate> LibraryRepository::createCrate(const std::string& name) {
    return serial([&]() -> Result<Crate> {
        // The new crate goes after the last one. An empty table gives -1 + 1 = 0, and positions 0,
        // 1, 4 give 5, so gaps are not filled.
        auto p = queryFirst("SELECT COALESCE(MAX(position), -1) + 1 FROM crates", {},
                            [](const Statement& row) { return row.integer(0); });
        if (!p) return std::unexpected(p.error());
        // An aggregate without GROUP BY returns one row even for an empty table, so the 0 here is
        // only a fallback.
        const std::int64_t position = p->value_or(0);
        auto done = run("INSERT INTO crates (name, position, created_at) VALUES (?, ?, ?)",
                        {Value::text(name), Value::integer(position), Value::real(secondsSince1970(libraryNow()))});
        if (!done) return std::unexpected(done.error());
        // The row id is that of the connection's latest insert, so it has to be read in the same
        // serial() block, before another insert.
        return Crate{lastInsertRowID(), name, position, std::nullopt};
    });
}

// Plain and smart crates share one sequence of positions. The rules go in with the same INSERT, so
// the row never exists as a plain crate in between.
LibraryRepository::Result<Crate> LibraryRepository::createSmartCrate(const std::string& name, const SmartRules& rules) {
    return serial([&]() -> Result<Crate> {
        auto p = queryFirst("SELECT COALESCE(MAX(position), -1) + 1 FROM crates", {},
                            [](const Statement& row) { return row.integer(0); });
        if (!p) return std::unexpected(p.error());
        const std::int64_t position = p->value_or(0);
        auto done = run("INSERT INTO crates (name, position, created_at, rules) VALUES (?, ?, ?, ?)",
                        {Value::text(name), Value::integer(position), Value::real(secondsSince1970(libraryNow())),
                         Value::text(rules.encoded())});
        if (!done) return std::unexpected(done.error());
        return Crate{lastInsertRowID(), name, position, rules};
    });
}

// Works on a plain crate too, which then reads as a smart one. Its member rows are not touched.
LibraryRepository::Result<void> LibraryRepository::setRules(const SmartRules& rules, CrateID crate) {
    return serial([&] {
        return run("UPDATE crates SET rules = ? WHERE id = ?", {Value::text(rules.encoded()), Value::integer(crate)});
    });
}

LibraryRepository::Result<void> LibraryRepository::renameCrate(CrateID crate, const std::string& name) {
    return serial([&] { return run("UPDATE crates SET name = ? WHERE id = ?", {Value::text(name), Value::integer(crate)}); });
}

// Returns what restore() needs to bring the crate back. Reading and deleting share one
// transaction, so the snapshot matches the rows that went away.
LibraryRepository::Result<std::optional<DeletedCrateSnapshot>> LibraryRepository::deleteCrate(CrateID crate) {
    return serial([&] {
        return transaction([&]() -> Result<std::optional<DeletedCrateSnapshot>> {
            auto found = queryFirst("SELECT id, name, position, rules FROM crates WHERE id = ?", {Value::integer(crate)},
                                    &readCrate);
            if (!found) return std::unexpected(found.error());
            // An unknown id is a success with an empty snapshot, not an error.
            if (!*found) return std::optional<DeletedCrateSnapshot>();
            // Has to come before the DELETE, which cascades to the member rows and would leave
            // nothing to read.
            auto members = query("SELECT crate_id, track_id, position FROM crate_tracks WHERE crate_id = ?",
                                 {Value::integer(crate)}, &readMembership);
            if (!members) return std::unexpected(members.error());
            if (auto done = run("DELETE FROM crates WHERE id = ?", {Value::integer(crate)}); !done)
                return std::unexpected(done.error());
            return std::optional<DeletedCrateSnapshot>(DeletedCrateSnapshot{std::move(**found), std::move(*members)});
        });
    });
}

// The snapshot from deleteCrate() carries no creation time, so the restored row gets the present
// time as created_at.
LibraryRepository::Result<void> LibraryRepository::restore(const DeletedCrateSnapshot& snapshot) {
    return serial([&] {
        return transaction([&]() -> Result<void> {
            const Crate& c = snapshot.crate;
            // In place when the row is still there: a replace would delete it
            // first and cascade its member rows away.
            auto done = run("INSERT INTO crates (id, name, position, created_at, rules) VALUES (?, ?, ?, ?, ?) "
                            "ON CONFLICT(id) DO UPDATE SET name = excluded.name, position = excluded.position, "
                            "created_at = excluded.created_at, rules = excluded.rules",
                            {Value::integer(c.id), Value::text(c.name), Value::integer(c.position),
                             Value::real(secondsSince1970(libraryNow())),
                             c.rules ? Value::text(c.rules->encoded()) : Value::null()});
            if (!done) return done;
            // The crate row has to exist by now, or each member row would fail its foreign key.
            // Members already present keep their current position.
            for (const auto& m : snapshot.memberships)
                if (auto added = insertMembership(m); !added) return added;
            return {};
        });
    });
}

// Reads member rows only; the rules of a smart crate are not evaluated here. Positions can tie:
// with A, B, C at 0, 1, 2, remove C, add D (again 2), then restore C at 2. The rowid breaks the
// tie, normally in favour of the row inserted first, here D.
LibraryRepository::Result<std::vector<LibraryRepository::TrackID>> LibraryRepository::trackIDsInCrate(CrateID crate) {
    return serial([&] {
        return query("SELECT track_id FROM crate_tracks WHERE crate_id = ? ORDER BY position, rowid",
                     {Value::integer(crate)}, [](const Statement& row) { return row.integer(0); });
    });
}

// Returns only the tracks that were really added, in the order given. With tracks 5, 6, 7 at
// positions 0 to 2, adding 7, 8, 8, 9 starts at 3: 7 is skipped, 8 gets 3, the second 8 is
// skipped, 9 gets 4, and the result is 8, 9.
LibraryRepository::Result<std::vector<LibraryRepository::TrackID>> LibraryRepository::addTracks(
    const std::vector<TrackID>& trackIDs, CrateID crate) {
    return serial([&] {
        return transaction([&]() -> Result<std::vector<TrackID>> {
            auto next = queryFirst("SELECT COALESCE(MAX(position), -1) + 1 FROM crate_tracks WHERE crate_id = ?",
                                   {Value::integer(crate)}, [](const Statement& row) { return row.integer(0); });
            if (!next) return std::unexpected(next.error());
            std::int64_t position = next->value_or(0);
            std::vector<TrackID> added;
            for (TrackID id : trackIDs) {
                // No other write may come between this insert and changes(), which reports on the
                // latest INSERT, UPDATE or DELETE alone.
                if (auto done = insertMembership({crate, id, position}); !done) return std::unexpected(done.error());
                // Nothing changed: already a member (or earlier in the list).
                if (changes() > 0) {
                    added.push_back(id);
                    ++position;
                }
            }
            return added;
        });
    });
}

// Returns the removed rows with their positions, ready to be passed to restore().
LibraryRepository::Result<std::vector<CrateMembership>> LibraryRepository::removeTracks(
    const std::vector<TrackID>& trackIDs, CrateID fromCrate) {
    return serial([&] {
        return transaction([&]() -> Result<std::vector<CrateMembership>> {
            std::vector<CrateMembership> removed;
            for (TrackID id : trackIDs) {
                const Values key{Value::integer(fromCrate), Value::integer(id)};
                // The row is read before it is deleted, as its position would be lost otherwise. A
                // track that is not a member adds nothing, and an id listed twice is recorded
                // once, because the second pass finds no row.
                auto rows = query("SELECT crate_id, track_id, position FROM crate_tracks WHERE crate_id = ? AND track_id = ?",
                                  key, &readMembership);
                if (!rows) return std::unexpected(rows.error());
                removed.insert(removed.end(), rows->begin(), rows->end());
                if (auto done = run("DELETE FROM crate_tracks WHERE crate_id = ? AND track_id = ?", key); !done)
                    return std::unexpected(done.error());
            }
            return removed;
        });
    });
}

// Undoes removeTracks(). A track that was added to the crate again in the meantime keeps its newer
// position, as the insert skips existing pairs.
LibraryRepository::Result<void> LibraryRepository::restore(const std::vector<CrateMembership>& memberships) {
    return serial([&] {
        return transaction([&]() -> Result<void> {
            for (const auto& m : memberships)
                if (auto done = insertMembership(m); !done) return done;
            return {};
        });
    });
}

} // namespace qf

// Equal crates must hash equally, so a field may be mixed in only if equality compares it as well.
std::size_t std::hash<qf::Crate>::operator()(const qf::Crate& c) const noexcept {
    using qf::hashCombine;
    std::size_t h = qf::hashValue(c.id);
    h = hashCombine(h, std::hash<std::string>{}(c.name));
    h = hashCombine(h, qf::hashValue(c.position));
    // A plain crate mixes in 0 and a smart crate its rules' hash combined with 1, so having rules
    // counts as well as their content.
    return hashCombine(h, c.rules ? hashCombine(1, std::hash<qf::SmartRules>{}(*c.rules)) : 0);
}

// Position takes part, so the same crate and track at another position is a different value.
std::size_t std::hash<qf::CrateMembership>::operator()(const qf::CrateMembership& m) const noexcept {
    using qf::hashCombine;
    return hashCombine(hashCombine(qf::hashValue(m.crateID), qf::hashValue(m.trackID)), qf::hashValue(m.position));
}
