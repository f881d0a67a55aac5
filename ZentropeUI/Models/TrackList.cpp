/*
 * Keeps tracks as shared, immutable rows, so a row can be handed on without copying its track.
 * toVector() makes full copies for callers that need their own.
 */
#include "ZentropeUI/Models/TrackList.h"

#include <algorithm>

namespace qf {

TrackList::TrackList(std::vector<LibraryTrack> tracks) {
    rows_.reserve(tracks.size());
    for (auto& t : tracks) rows_.push_back(std::make_shared<const LibraryTrack>(std::move(t)));
}

std::vector<LibraryTrack> TrackList::toVector() const { return std::vector<LibraryTrack>(begin(), end()); }

bool TrackList::operator==(const TrackList& other) const {
    // Rows sharing one object are equal without comparing their fields; the contents are compared
    // only when the pointers differ. Lists of different length are unequal.
    return std::equal(rows_.begin(), rows_.end(), other.rows_.begin(), other.rows_.end(),
                      [](const Row& a, const Row& b) { return a == b || *a == *b; });
}

} // namespace qf
