#pragma once
// Places in a track worth capturing as a bridge clip: windows of the capture
// length, bar by bar from the first downbeat, scored for strong lows and
// highs against the mids, a steady bass and enough level; the best windows
// that do not overlap, best first. Pure function, any thread.
#include <cstdint>
#include <vector>

#include "Analysis/BeatGrid.h"
#include "Analysis/WaveformAnalyzer.h"

namespace qf {

struct BreakSuggestion {
    std::int64_t startBar = 0; // bars from the first downbeat at or after 0 s
    std::int64_t bars = 0;
    double start = 0; // seconds
    double score = 0;
    bool operator==(const BreakSuggestion&) const = default;
};

struct BreakFinder {
    static constexpr double kQuietLevel = 0.12; // a window's mean peak must exceed this
    static constexpr double kFullLevel = 0.35;  // windows below it are scored down in proportion

    // A limit of 0 or below returns every window that does not overlap a
    // better one. Empty for no bins, bars below 1, a grid tempo that is not
    // positive and finite, a bar that is not positive, or a duration that is
    // not finite.
    static std::vector<BreakSuggestion> suggest(const WaveformData& waveform, const BeatGrid& grid, double duration,
                                                std::int64_t bars, std::int64_t limit);
};

} // namespace qf
