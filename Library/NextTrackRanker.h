#pragma once
// What to play next: every candidate scored 0–100 for how smoothly it
// follows the current track by tempo, key, genre and energy, best first.
// Pure; runs over the whole library each time the list is drawn.
#include "Library/LibraryTrack.h"
#include "Library/TransitionRating.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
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
    // The same over any random-access range of LibraryTrack: only the chosen
    // tracks are copied, so a list of shared rows is ranked where it lies.
    template <class Range>
    static std::vector<NextTrackSuggestion> rank(const LibraryTrack& current, double currentBPM,
                                                 const Range& candidates, std::int64_t limit);

    // What one candidate scores after `current`; none when it is left out.
    struct Scored {
        TransitionRating rating;
        double score;
    };
    struct Current {
        std::int64_t id;
        std::optional<MusicalKey> key;
        bool hasGenre;
        std::string genre; // case-folded
        std::optional<std::int64_t> energy;
        explicit Current(const LibraryTrack& track);
    };
    static std::optional<Scored> score(const Current& current, double currentBPM, const LibraryTrack& candidate);
};

template <class Range>
std::vector<NextTrackSuggestion> NextTrackRanker::rank(const LibraryTrack& current, double currentBPM,
                                                            const Range& candidates, std::int64_t limit) {
    if (limit <= 0) return {};
    const Current now(current);
    struct Entry {
        std::size_t index;
        Scored scored;
    };
    const auto first = std::begin(candidates);
    const std::size_t n = std::size_t(std::end(candidates) - first);
    std::vector<Entry> scored;
    scored.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (auto s = score(now, currentBPM, first[std::ptrdiff_t(i)])) scored.push_back({i, *s});
    const auto better = [](const Entry& a, const Entry& b) {
        if (a.scored.score != b.scored.score) return a.scored.score > b.scored.score;
        return a.index < b.index;
    };
    const std::size_t kept = std::min(scored.size(), std::size_t(limit));
    std::partial_sort(scored.begin(), scored.begin() + std::ptrdiff_t(kept), scored.end(), better);
    std::vector<NextTrackSuggestion> out;
    out.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i)
        out.push_back({first[std::ptrdiff_t(scored[i].index)], scored[i].scored.rating, scored[i].scored.score});
    return out;
}

} // namespace qf
