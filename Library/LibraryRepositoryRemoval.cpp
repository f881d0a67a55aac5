// Removing tracks from the library, and putting them back. The snapshot is
// read inside the deleting transaction, so nothing changes in between.
#include "Library/LibraryRepository.h"

namespace qf {

LibraryRepository::Result<void> LibraryRepository::restoreTrackRow(const LibraryTrack& track) {
    // Not INSERT OR REPLACE: with foreign keys on, a replace deletes the row
    // it collides with and cascades, so restoring over a present row would
    // drop its cues, crate and set rows and features, and a path re-imported
    // under a newer id would silently take that whole track with it. An
    // upsert on the id updates in place; a path held by another id fails.
    static const std::string sql = [] {
        std::vector<std::string> names;
        std::string name;
        for (char c : trackColumns() + ",") {
            if (c == ',') {
                names.push_back(name);
                name.clear();
            } else if (c != ' ' && c != '\n') {
                name += c;
            }
        }
        std::string s = "INSERT INTO tracks (" + trackColumns() + ") VALUES (";
        for (std::size_t i = 0; i < names.size(); ++i) s += i ? ", ?" : "?";
        s += ")\nON CONFLICT(id) DO UPDATE SET ";
        for (std::size_t i = 1; i < names.size(); ++i) s += (i > 1 ? ", " : "") + names[i] + " = excluded." + names[i];
        return s;
    }();
    return run(sql, trackValues(track, true));
}

LibraryRepository::Result<void> LibraryRepository::restoreRemoved(const RemovedTracksSnapshot& snapshot) {
    // Tracks first, so that memberships and cues find their track.
    for (const auto& t : snapshot.tracks)
        if (auto done = restoreTrackRow(t); !done) return done;
    for (const auto& m : snapshot.memberships)
        if (auto done = insertMembership(m); !done) return done;
    for (const auto& [trackID, cues] : snapshot.cues)
        for (const auto& cue : cues)
            if (auto done = insertCue(cue, trackID); !done) return done;
    return {};
}

LibraryRepository::Result<RemovedTracksSnapshot> LibraryRepository::removeTracks(const std::vector<TrackID>& ids) {
    return serial([&] {
        return transaction([&]() -> Result<RemovedTracksSnapshot> {
            RemovedTracksSnapshot snapshot;
            for (TrackID id : ids) {
                // An id asked for twice is read once: read again after its
                // deletion it would leave an empty cue list in the record.
                if (snapshot.cues.contains(id)) continue;
                auto cues = fetchCues(id);
                if (!cues) return std::unexpected(cues.error());
                snapshot.cues[id] = std::move(*cues);
                auto tracks = queryTracks(" WHERE id = ?", {Value::integer(id)});
                if (!tracks) return std::unexpected(tracks.error());
                snapshot.tracks.insert(snapshot.tracks.end(), tracks->begin(), tracks->end());
                auto members = fetchMemberships(id);
                if (!members) return std::unexpected(members.error());
                snapshot.memberships.insert(snapshot.memberships.end(), members->begin(), members->end());
                // Cues, crate and set rows and features go by cascade; plays stay, unlinked.
                if (auto done = run("DELETE FROM tracks WHERE id = ?", {Value::integer(id)}); !done)
                    return std::unexpected(done.error());
            }
            return snapshot;
        });
    });
}

LibraryRepository::Result<void> LibraryRepository::restore(const RemovedTracksSnapshot& snapshot) {
    return serial([&] { return transaction([&] { return restoreRemoved(snapshot); }); });
}

} // namespace qf
