#pragma once
// Song structure from the stored structure features and the beat grid: the
// active part of the track cut on bar lines into eight-bar phrases, each
// labelled by its energy against the rest of the track, equal neighbours
// joined into sections. Reads only the feature bytes, never audio.
#include "Analysis/BeatGrid.h"
#include "Analysis/StructureFeatures.h"
#include "Analysis/TrackStructure.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qf {

struct StructureAnalyzer {
    static constexpr std::int64_t phraseBars = 8;
    static constexpr std::int64_t minBars = 16;          // fewer bars (or active bars) give no structure
    static constexpr double minBarSeconds = 0.5;         // bars this short or shorter give no structure
    static constexpr double leadInBars = 0.1;            // a bar starting this much before 0 still counts
    static constexpr double silenceFloorDB = -90.0;
    static constexpr double activeBelowPeakDB = 35.0;    // below the 90th-percentile bar level
    static constexpr double activeFloorDB = -60.0;
    static constexpr double flatFeatureDB = 0.5;         // a feature spread no wider carries no information
    static constexpr double firstPhaseBonus = 1.15;      // for the phase the active span starts on
    // Bar energy from the scaled features; the mid band only counts towards novelty.
    static constexpr double loudWeight = 0.35;
    static constexpr double bassWeight = 0.3;
    static constexpr double highWeight = 0.15;
    static constexpr double onsetWeight = 0.2;
    static constexpr double risingMargin = 0.08;
    static constexpr double labelledRange = 0.15;        // phrase energies closer than this are all verse
    static constexpr double introBelow = 0.35;
    static constexpr std::int64_t introWithinBars = 32;
    static constexpr double loudFrom = 0.6;
    static constexpr double dropFrom = 0.88;
    static constexpr double breakdownBelow = 0.4;

    // Absent when the track gives no usable structure: a bar of 0.5 s or
    // less, a time span of 16 bars or less, fewer than 16 bars, fewer than 16
    // active bars, feature planes of unequal length, or a grid whose numbers
    // are not finite. duration: the track's length when known (not a number
    // counts as unknown); it extends the span by at most one second past the
    // features. Any thread.
    static std::optional<TrackStructure> analyze(const StructureFeatures& features, const BeatGrid& grid,
                                                 std::optional<double> duration);

    // The value at index trunc(p (n − 1)) of the ascending sort, limited to
    // the ends; 0 when empty. NaN sorts last.
    static double percentile(std::span<const double> values, double p);

    // Phrase boundaries (bar-list indices) over the active bars first … last:
    // first, then every eighth bar from the best phase on (a first phrase of
    // 1 to 3 bars joined to the next), then last + 1, a last phrase of 3 bars
    // or less joined to the one before. last − first must be at least 15.
    static std::vector<std::int64_t> phraseBoundaries(std::int64_t first, std::int64_t last, std::int64_t bestPhase);
};

} // namespace qf
