// Folding duplicate copies of a song into the one the user keeps, and
// undoing that. Cues fill the keeper's free slots, the best rating wins, a
// colour is inherited only when the keeper has none, crate, set and history
// rows move to the keeper, and the duplicates are deleted.
#include "Library/LibraryRepository.h"

#include <algorithm>
#include <set>

namespace qf {

// Returns an empty optional, with nothing written, when no duplicate is left to fold or the keeper
// has no row. Otherwise one pass gathers from the duplicates into the keeper and a second records
// and deletes them; the snapshot carries what undoMerge needs to take both passes back.
LibraryRepository::Result<std::optional<MergeSnapshot>> LibraryRepository::mergeDuplicates(
    TrackID keep, const std::vector<TrackID>& remove) {
    // Each duplicate once: a repeated id would be read again after its
    // deletion and leave an empty cue list in the undo record.
    std::vector<TrackID> duplicates;
    // The order of remove is kept, because the earlier duplicate wins a contested cue slot and the
    // colour. With keep 5, the list 7, 5, 7, 9 becomes 7, 9.
    for (TrackID id : remove)
        if (id != keep && std::find(duplicates.begin(), duplicates.end(), id) == duplicates.end())
            duplicates.push_back(id);
    if (duplicates.empty()) return std::optional<MergeSnapshot>();

    using Snapshot = std::optional<MergeSnapshot>;
    return serial([&] {
        return transaction([&]() -> Result<Snapshot> {
            auto keeper = queryFirstTrack(" WHERE id = ?", {Value::integer(keep)});
            if (!keeper) return std::unexpected(keeper.error());
            if (!*keeper) return Snapshot();
            auto keeperCues = fetchCues(keep);
            if (!keeperCues) return std::unexpected(keeperCues.error());
            // The keeper's row and cues are taken before the first write, since undoMerge puts its
            // rating, colour and cues back from here.
            MergeSnapshot s{.keeper = std::move(**keeper), .keeperCues = std::move(*keeperCues)};

            std::set<int> usedSlots;
            for (const auto& c : s.keeperCues) usedSlots.insert(c.slot);
            // Rating and colour start from the keeper's own values, are folded over the duplicates
            // and are written once after the loop.
            std::int64_t rating = s.keeper.rating;
            std::optional<std::int64_t> color = s.keeper.colorTag;
            auto crates = query("SELECT crate_id FROM crate_tracks WHERE track_id = ?", {Value::integer(keep)},
                                [](const Statement& row) { return row.integer(0); });
            if (!crates) return std::unexpected(crates.error());
            std::set<CrateID> keeperCrates(crates->begin(), crates->end());

            for (TrackID d : duplicates) {
                auto dup = queryFirstTrack(" WHERE id = ?", {Value::integer(d)});
                if (!dup) return std::unexpected(dup.error());
                if (!*dup) continue;

                // A cue keeps its slot: copied only into a slot nobody had.
                auto cues = fetchCues(d);
                if (!cues) return std::unexpected(cues.error());
                for (const auto& cue : *cues) {
                    // insert reports false for a slot already taken and claims a free one in the
                    // same call. With slots 0 and 2 on the keeper, a first duplicate with 0 and 1
                    // and a second with 1 and 3, the keeper gains 1 from the first and 3 from the
                    // second.
                    if (!usedSlots.insert(cue.slot).second) continue;
                    if (auto done = insertCue(cue, keep); !done) return std::unexpected(done.error());
                }

                rating = std::max(rating, (*dup)->rating);
                // The test is for presence, not value, as 0 is a valid colour; once one is found,
                // later duplicates no longer matter.
                if (!color) color = (*dup)->colorTag;

                auto rows = query("SELECT crate_id, position FROM crate_tracks WHERE track_id = ?", {Value::integer(d)},
                                  [](const Statement& row) { return std::make_pair(row.integer(0), row.integer(1)); });
                if (!rows) return std::unexpected(rows.error());
                for (const auto& [crate, position] : *rows) {
                    // crate_tracks allows a track once per crate, so a crate that already holds
                    // the keeper, or got it from an earlier duplicate, is passed over. The
                    // duplicate's own row stays until the delete cascades to it.
                    if (!keeperCrates.insert(crate).second) continue;
                    const CrateMembership added{crate, keep, position};
                    if (auto done = insertMembership(added); !done) return std::unexpected(done.error());
                    // Lists just the rows made here, so that undo leaves the keeper's older
                    // memberships alone.
                    s.addedMemberships.push_back(added);
                }

                // The row ids must be read before the update: afterwards these rows can't be told
                // from the keeper's own. A set may hold a track twice, so no row is dropped as a
                // collision.
                auto setRows = query("SELECT rowid FROM set_tracks WHERE track_id = ?", {Value::integer(d)},
                                     [](const Statement& row) { return row.integer(0); });
                if (!setRows) return std::unexpected(setRows.error());
                for (std::int64_t rowID : *setRows) s.movedSetRows.push_back({rowID, d});
                if (auto done = run("UPDATE set_tracks SET track_id = ? WHERE track_id = ?",
                                    {Value::integer(keep), Value::integer(d)});
                    !done)
                    return std::unexpected(done.error());

                // Deleting a track sets track_id to NULL in its plays, so they are moved first and
                // go on counting, now for the keeper.
                auto plays = query("SELECT id FROM history WHERE track_id = ?", {Value::integer(d)},
                                   [](const Statement& row) { return row.integer(0); });
                if (!plays) return std::unexpected(plays.error());
                for (std::int64_t id : *plays) s.movedHistory.push_back({id, d});
                if (auto done = run("UPDATE history SET track_id = ? WHERE track_id = ?",
                                    {Value::integer(keep), Value::integer(d)});
                    !done)
                    return std::unexpected(done.error());
            }

            if (auto done = run("UPDATE tracks SET rating = ?, color = ? WHERE id = ?",
                                {Value::integer(rating), Value::optionalInteger(color), Value::integer(keep)});
                !done)
                return std::unexpected(done.error());

            // Read after the moves, so the removed rows count no plays.
            for (TrackID d : duplicates) {
                // The duplicate still has its full cue list here, because the first loop copied
                // cues instead of moving them.
                auto cues = fetchCues(d);
                if (!cues) return std::unexpected(cues.error());
                s.removed.cues[d] = std::move(*cues);
                auto rows = queryTracks(" WHERE id = ?", {Value::integer(d)});
                if (!rows) return std::unexpected(rows.error());
                s.removed.tracks.insert(s.removed.tracks.end(), rows->begin(), rows->end());
                auto members = fetchMemberships(d);
                if (!members) return std::unexpected(members.error());
                s.removed.memberships.insert(s.removed.memberships.end(), members->begin(), members->end());
                // Comes last for each duplicate, as the cascade takes the cues and crate rows that
                // were just recorded.
                if (auto done = run("DELETE FROM tracks WHERE id = ?", {Value::integer(d)}); !done)
                    return std::unexpected(done.error());
            }
            return Snapshot(std::move(s));
        });
    });
}

// Works in two transactions: the first brings the duplicates back, the second resets the keeper
// and returns the moved rows, and it starts only if the first succeeded.
LibraryRepository::Result<void> LibraryRepository::undoMerge(const MergeSnapshot& s) {
    // The duplicates first, so the rows pointed back at them find them.
    auto restored = serial([&] { return transaction([&] { return restoreRemoved(s.removed); }); });
    if (!restored) return restored;

    const TrackID keep = s.keeper.id;
    return serial([&] {
        return transaction([&]() -> Result<void> {
            // Wholesale: cues added to the keeper since the merge go too.
            if (auto done = run("DELETE FROM cue_points WHERE track_id = ?", {Value::integer(keep)}); !done) return done;
            for (const auto& cue : s.keeperCues)
                if (auto done = insertCue(cue, keep); !done) return done;
            if (auto done = run("UPDATE tracks SET rating = ?, color = ? WHERE id = ?",
                                {Value::integer(s.keeper.rating), Value::optionalInteger(s.keeper.colorTag),
                                 Value::integer(keep)});
                !done)
                return done;
            for (const auto& m : s.addedMemberships)
                if (auto done = run("DELETE FROM crate_tracks WHERE crate_id = ? AND track_id = ?",
                                    {Value::integer(m.crateID), Value::integer(m.trackID)});
                    !done)
                    return done;
            // row.trackID names the duplicate the row came from, so rows return to the right track
            // even when several were merged.
            for (const auto& row : s.movedSetRows)
                if (auto done = run("UPDATE set_tracks SET track_id = ? WHERE rowid = ?",
                                    {Value::integer(row.trackID), Value::integer(row.rowID)});
                    !done)
                    return done;
            for (const auto& play : s.movedHistory)
                if (auto done = run("UPDATE history SET track_id = ? WHERE id = ?",
                                    {Value::integer(play.trackID), Value::integer(play.id)});
                    !done)
                    return done;
            return {};
        });
    });
}

} // namespace qf
