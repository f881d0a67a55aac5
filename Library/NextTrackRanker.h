#pragma once
// What to play next: every candidate scored 0–100 for how smoothly it
// follows the current track by tempo, key, genre and energy, best first.
// Pure; runs over the whole library each time the list is drawn.
#include "Library/LibraryTrack.h"
#include "Library/TransitionRating.h"

#include <cstdint>
#include <vector>

namespace qf {

struct NextTrackSuggestion {
    LibraryTrack track;
    TransitionRating rating; // from the current track to this one
    double score;            // 0–100

    std::int64_t id() const { return track.id; }
    bool operator==(const NextTrackSuggestion&) const = default;
};

struct NextTrackRanker {
    // At most `limit` suggestions, highest score first, equal scores in
    // candidate order. Left out: the current track's id, bridge tracks, and
    // tracks whose tempo (analysed, else tag) is not above 0. `currentBPM` is
    // the playing tempo; not above 0, every tempo change is 0.
    static std::vector<NextTrackSuggestion> rank(const LibraryTrack& current, double currentBPM,
                                                 const std::vector<LibraryTrack>& candidates, std::int64_t limit);
};

} // namespace qf
