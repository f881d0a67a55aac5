#pragma once
// The one result of analysing a track: its duration, a steady beat grid or a
// live-tempo summary (never both), key, energy and structure features.
#include <cstdint>
#include <optional>

#include "Analysis/BeatGrid.h"
#include "Analysis/LiveTempo.h"
#include "Analysis/MusicalKey.h"
#include "Analysis/StructureFeatures.h"

namespace qf {

struct TrackAnalysis {
    double duration = 0;                  // seconds
    std::optional<BeatGrid> grid;         // absent when no steady tempo was found
    double bpmConfidence = 0;             // of the whole-track estimate; 0 without one, kept without a grid
    std::optional<MusicalKey> key;
    double keyConfidence = 0;             // 0 without a key
    std::int64_t energy = 0;              // rating 1–10
    std::optional<StructureFeatures> features;
    std::optional<LiveTempo> liveTempo;   // only for drifting tracks, and then grid is absent

    // The analysis version the library records with every saved analysis.
    static constexpr int currentVersion = 2;

    TrackAnalysis() = default;
    // Every field but liveTempo, which starts absent.
    TrackAnalysis(double duration_, std::optional<BeatGrid> grid_, double bpmConfidence_,
                  std::optional<MusicalKey> key_, double keyConfidence_, std::int64_t energy_,
                  std::optional<StructureFeatures> features_)
        : duration(duration_), grid(std::move(grid_)), bpmConfidence(bpmConfidence_), key(key_),
          keyConfidence(keyConfidence_), energy(energy_), features(std::move(features_)) {}

    // The grid's tempo, else the live tempo's, else absent.
    std::optional<double> bpm() const {
        if (grid) return grid->bpm;
        if (liveTempo) return liveTempo->bpm;
        return std::nullopt;
    }

    bool operator==(const TrackAnalysis&) const = default;
};

} // namespace qf
