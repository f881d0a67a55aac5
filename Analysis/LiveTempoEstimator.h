#pragma once
// The tempo of a drifting (live-played) track: tempo estimates of overlapping
// 30-second slices of the onset envelope, grouped, brought to one reading of
// the tempo family (the tempo, two thirds of it, one and a half times it) as
// the genre hint asks, and summarised by percentiles.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Analysis/BPMRange.h"
#include "Analysis/LiveTempo.h"
#include "Analysis/OnsetEnvelope.h"
#include "Analysis/TempoStyle.h"

namespace qf {

// Pure and stateless; any thread, several calls at once.
struct LiveTempoEstimator {
    static constexpr double sliceSeconds = 30;
    static constexpr double hopSeconds = 15;
    static constexpr double sliceConfidence = 2.5;        // least confidence of a slice that counts
    static constexpr double steadyDrift = LiveTempo::steadyDrift;
    static constexpr double minimumGoodShare = 0.4;       // of all slices
    static constexpr std::size_t minimumSlices = 3;
    static constexpr double clusterTolerance = 0.03;      // relative distance to a cluster's centre
    static constexpr double supportShare = 0.25;          // of the dominant cluster's weight
    static constexpr double matchTolerance = 0.05;        // relative distance to a reading
    static constexpr double preferredBPM = 95;
    static constexpr double salsaFastBPM = 125;
    static constexpr double salsaMatchTolerance = 0.02;

    struct Slice {
        double bpm;
        double confidence;
        bool operator==(const Slice&) const = default;
    };

    // Tempo estimates of the 30 s slices starting every 15 s (without chroma),
    // in time order; slices without an estimate are left out, no confidence
    // filter. An envelope shorter than one slice gives none.
    static std::vector<Slice> slices(const OnsetEnvelope& envelope, BPMRange range);

    // Absent when the slices do not agree enough: 2 or fewer confident
    // slices, confident slices under 40 % of all, or fewer than 3 slice tempos
    // matching a reading. wholeTrack: the whole-track estimate's tempo, which
    // may support a reading.
    static std::optional<LiveTempo> consensus(std::span<const Slice> slices, std::optional<double> wholeTrack,
                                              BPMRange range, TempoStyle style);

    // Linearly interpolated percentile (p in 0 … 1) of the ascending sort;
    // empty gives 0.
    static double percentile(std::span<const double> values, double p);
};

} // namespace qf
