/*
 * Rates how well one track follows another as a sum of four parts: tempo up to 0.45, key up to
 * 0.30, energy up to 0.13 and genre up to 0.12, which add up to 1 before scaling to 100. score()
 * filters out unsuitable candidates and does the sum, and rank() runs it over a list. Missing key,
 * genre or energy earns a middling share, so sparsely tagged tracks are not rated as bad matches.
 */
#include "Library/NextTrackRanker.h"

#include "Library/CaseFolding.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace qf {

namespace {

double keyPart(const KeyRelation& r) {
    using Kind = KeyRelation::Kind;
    switch (r.kind()) {
    case Kind::same: return 0.30;
    case Kind::relative: return 0.27;
    case Kind::up: return 0.27;
    case Kind::down: return 0.24;
    case Kind::unknown: return 0.12;
    case Kind::clash: return r.distance() <= 2 ? 0.075 : 0;
    }
    return 0;
}

// Subtracting gives the step from the current track: from 5, a candidate at 5 or 6 earns 0.13, at
// 4 or 7 it earns 0.091, and the rest 0.039.
double energyPart(const std::optional<std::int64_t>& current, const std::optional<std::int64_t>& candidate) {
    if (!current || !candidate) return 0.065;
    // Unsigned wrap keeps absurd energies out of overflow; they score as far apart.
    switch (std::uint64_t(*candidate) - std::uint64_t(*current)) {
    case std::uint64_t(-1): return 0.091;
    case 0: return 0.13;
    case 1: return 0.13;
    case 2: return 0.091;
    default: return 0.039;
    }
}

} // namespace

// Folds the genre once here, so it is not folded again for every candidate.
NextTrackRanker::Current::Current(const LibraryTrack& track)
    : id(track.id), key(track.displayKey()), hasGenre(!track.genre.empty()), genre(caseFolded(track.genre)),
      energy(track.energy) {}

std::optional<NextTrackRanker::Scored> NextTrackRanker::score(const Current& current, double currentBPM,
                                                              const LibraryTrack& t) {
    if (t.id == current.id || t.isBridge()) return std::nullopt;
    const auto bpm = t.displayBPM();
    // Nothing is rated against a tempo that is missing, not above 0 or infinite.
    if (!bpm || !(*bpm > 0) || !std::isfinite(*bpm)) return std::nullopt;
    const TransitionRating rating = TransitionRating::rate(currentBPM, *bpm, current.key, t.displayKey());
    // Falls evenly to nothing at a 10% change, up or down; 4% leaves 0.27.
    const double tempo = 0.45 * std::max(0.0, 1 - std::abs(rating.tempoChangePercent()) / 10);
    const double genre = !current.hasGenre || t.genre.empty() ? 0.06
                         : equalsCaseFolded(t.genre, current.genre) ? 0.12
                                                                    : 0.024;
    // A 4% change with the same key, same genre and energy one higher gives 100 × (0.27 + 0.30 +
    // 0.12 + 0.13) = 82.
    const double score = 100 * (tempo + keyPart(rating.keyRelation()) + genre + energyPart(current.energy, t.energy));
    return Scored{rating, score};
}

std::vector<NextTrackSuggestion> NextTrackRanker::rank(const LibraryTrack& current, double currentBPM,
                                                       const std::vector<LibraryTrack>& candidates,
                                                       std::int64_t limit) {
    // The explicit template argument is essential: a plain call would choose this non-template
    // overload again and recurse without end.
    return rank<std::vector<LibraryTrack>>(current, currentBPM, candidates, limit);
}

} // namespace qf
