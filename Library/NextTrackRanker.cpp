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

struct Scored {
    std::size_t index;
    TransitionRating rating;
    double score;
};

} // namespace

std::vector<NextTrackSuggestion> NextTrackRanker::rank(const LibraryTrack& current, double currentBPM,
                                                       const std::vector<LibraryTrack>& candidates,
                                                       std::int64_t limit) {
    if (limit <= 0) return {};
    const auto currentKey = current.displayKey();
    const bool currentHasGenre = !current.genre.empty();
    const std::string currentGenre = caseFolded(current.genre);

    std::vector<Scored> scored;
    scored.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const LibraryTrack& t = candidates[i];
        if (t.id == current.id || t.isBridge()) continue;
        const auto bpm = t.displayBPM();
        if (!bpm || !(*bpm > 0)) continue;
        const TransitionRating rating = TransitionRating::rate(currentBPM, *bpm, currentKey, t.displayKey());
        const double tempo = 0.45 * std::max(0.0, 1 - std::abs(rating.tempoChangePercent()) / 10);
        const double genre = !currentHasGenre || t.genre.empty() ? 0.06
                             : equalsCaseFolded(t.genre, currentGenre) ? 0.12
                                                                       : 0.024;
        const double score = 100 * (tempo + keyPart(rating.keyRelation()) + genre + energyPart(current.energy, t.energy));
        scored.push_back({i, rating, score});
    }

    const auto better = [](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.index < b.index;
    };
    const std::size_t n = std::min(scored.size(), std::size_t(limit));
    std::partial_sort(scored.begin(), scored.begin() + std::ptrdiff_t(n), scored.end(), better);

    std::vector<NextTrackSuggestion> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back({candidates[scored[i].index], scored[i].rating, scored[i].score});
    return out;
}

} // namespace qf
