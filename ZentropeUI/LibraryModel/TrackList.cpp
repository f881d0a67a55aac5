#include "ZentropeUI/LibraryModel/TrackList.h"

#include <algorithm>

namespace qf {

TrackList::TrackList(std::vector<LibraryTrack> tracks) {
    // One allocation for the whole list: each row shares ownership of the
    // block (100,000 separate rows cost a third of a library's start).
    const auto block = std::make_shared<const std::vector<LibraryTrack>>(std::move(tracks));
    rows_.reserve(block->size());
    for (const LibraryTrack& t : *block) rows_.emplace_back(block, &t);
}

std::vector<LibraryTrack> TrackList::toVector() const { return std::vector<LibraryTrack>(begin(), end()); }

bool TrackList::operator==(const TrackList& other) const {
    return std::equal(rows_.begin(), rows_.end(), other.rows_.begin(), other.rows_.end(),
                      [](const Row& a, const Row& b) { return a == b || *a == *b; });
}

} // namespace qf
