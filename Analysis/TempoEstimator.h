#pragma once
// The steady tempo of a track and a beat grid over it, from the onset
// envelope (and, for the downbeat, the chroma frames): autocorrelation picks
// up to four candidate tempos in the one-octave window, beat alignment refines
// them to 0.005 BPM, the winner may snap to a whole BPM, and a phase and a
// downbeat search place the grid.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Analysis/BPMRange.h"
#include "Analysis/BeatGrid.h"
#include "Analysis/ChromaFrames.h"
#include "Analysis/OnsetEnvelope.h"

namespace qf {

struct TempoEstimate {
    BeatGrid grid;     // bpm to 0.001, a downbeat anchor in the first bar, 4 beats per bar
    double confidence; // best alignment score / mean of the smoothed onset curve

    double bpm() const { return grid.bpm; }

    bool operator==(const TempoEstimate&) const = default;
};

// Pure and stateless; any thread, several calls at once.
struct TempoEstimator {
    static constexpr double minimumSeconds = 6.0;  // an envelope of at most this many seconds gives no estimate
    static constexpr double scanStep = 0.1;        // BPM
    static constexpr std::size_t maxCandidates = 4;
    static constexpr double coarseSpan = 0.6;      // BPM either side of a candidate
    static constexpr double coarseStep = 0.05;
    static constexpr double fineSpan = 0.06;       // BPM either side of the coarse winner
    static constexpr double fineStep = 0.005;
    static constexpr std::int64_t refinePhases = 48;
    static constexpr double snapTolerance = 0.06;  // BPM from a whole number
    static constexpr std::int64_t snapPhases = 96;
    static constexpr double snapRatio = 0.985;     // of the refined score the whole BPM must reach
    static constexpr std::int64_t firstBeatPhases = 400;
    static constexpr std::int64_t beatsPerBar = 4;
    static constexpr std::int64_t downbeatMinBeats = 8;
    static constexpr double harmonicMargin = 1.2;  // the winning phase's chord change over the runner-up
    static constexpr double onsetPercentile = 0.75;
    static constexpr float onsetFraction = 0.5f;

    // Absent when no tempo can be found: an envelope of at most 6 s, silence,
    // a window whose lower bound is not a positive finite tempo with a beat
    // longer than one envelope frame, or no peak in the scan.
    static std::optional<TempoEstimate> estimate(const OnsetEnvelope& envelope, BPMRange range,
                                                 const ChromaFrames* chroma);
    static std::optional<TempoEstimate> estimate(const OnsetEnvelope& envelope, BPMRange range,
                                                 const std::optional<ChromaFrames>& chroma) {
        return estimate(envelope, range, chroma ? &*chroma : nullptr);
    }
    // The same on a run of frames given by its two curves (bass missing
    // frames count as 0), frame rate and the time of its first frame; reads
    // the curves in place.
    static std::optional<TempoEstimate> estimate(std::span<const float> full, std::span<const float> bass,
                                                 double frameRate, double timeOffset, BPMRange range,
                                                 const ChromaFrames* chroma);

    // Mean-removed autocorrelation, each lag's sum divided by its own number
    // of products: one value per lag 0 … min(maxLag, count − 1).
    static std::vector<float> autocorrelation(std::span<const float> curve, std::int64_t maxLag);

    struct Alignment {
        double score; // mean curve value on the best phase's beats
        double phase; // that phase's first beat, frames
        bool operator==(const Alignment&) const = default;
    };
    // The best of `phases` evenly spaced beat phases of the given period
    // (frames) by mean curve value on its beats; ties to the lower phase.
    // A period not above 1 frame (or not finite) gives (0, 0); no phases
    // give (−∞, 0).
    static Alignment alignment(std::span<const float> curve, double period, std::int64_t phases);

    // How many beats after the first beat the first downbeat falls (0 … 3):
    // the beat position of the strongest chord change when the chroma shows a
    // clear one, else the first beat with at least half the 75th-percentile
    // onset strength. Times in seconds.
    static std::int64_t downbeatIndex(double firstBeat, double period, const OnsetEnvelope& envelope,
                                      std::span<const float> combined, const ChromaFrames* chroma);

    // A curve's value at a fractional frame position: linear between frames,
    // the last value at the last frame, 0 outside.
    static float valueAt(std::span<const float> curve, double position);
};

} // namespace qf
