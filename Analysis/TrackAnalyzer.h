#pragma once
// The one entry of the analysis: a file (or mono samples already in memory)
// in, one TrackAnalysis out. The file is decoded to a single mono stream at
// 11025 Hz, the stages run in a fixed order, and a steady beat grid or a
// drifting live-tempo summary is chosen.
//
// Everything is synchronous on the caller's thread and keeps no state between
// calls, so several analyses may run at once on different threads.
//
// The file entries (loadMono, analyze(path, …), structureFeatures(path)) are
// built into qf_analysis_io, which reads files with the decks' media reader;
// the rest is plain DSP in qf_analysis.
#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Analysis/AnalysisError.h"
#include "Analysis/BPMRange.h"
#include "Analysis/BeatGrid.h"
#include "Analysis/LiveTempo.h"
#include "Analysis/StructureFeatures.h"
#include "Analysis/TempoEstimator.h"
#include "Analysis/TempoStyle.h"
#include "Analysis/TrackAnalysis.h"

namespace qf {

struct TrackAnalyzer {
    static constexpr double analysisSampleRate = 11025;
    static constexpr double maxAnalyzedSeconds = 1800;
    static constexpr std::int64_t maxAnalyzedSamples = 19'845'000; // 1800 s × 11025
    // Decoding: frames read from the file at a time, mono samples made per chunk.
    static constexpr std::int64_t readBlockFrames = 32'768;
    static constexpr std::int64_t convertChunkFrames = 16'384;
    // Decoded audio of this many samples or fewer (one second) is too short.
    static constexpr std::int64_t minimumSamples = 11'025;
    // Below this whole-track confidence the slice-wise live tempo is worked out.
    static constexpr double steadyConfidence = 3.0;
    // A live consensus can still confirm the whole-track grid from this confidence…
    static constexpr double confirmableConfidence = 2.2;
    // … when the two tempos differ by less than this share.
    static constexpr double confirmTolerance = 0.01;

    struct MonoAudio {
        std::vector<float> samples; // mono, 11025 Hz, at most maxAnalyzedSamples
        double duration = 0;        // seconds of the whole file, even past the analysed stretch
    };

    // Polled from the worker between decoded blocks and before the analysis
    // of the samples: true gives up with cancelled.
    using Cancelled = std::function<bool()>;

    // Decodes with the decks' reader, averages the channels, resamples to
    // 11025 Hz. Fails with unreadable (the reader's reason), tooShort or cancelled.
    static std::expected<MonoAudio, AnalysisError> loadMono(const std::string& path, const Cancelled& cancelled = {});

    // loadMono, then the analysis of its samples; duration is the whole file's.
    static std::expected<TrackAnalysis, AnalysisError> analyze(const std::string& path, BPMRange range,
                                                               TempoStyle style, const Cancelled& cancelled = {});

    // Only the structure features of a file: equal to those a full analysis gives.
    static std::expected<StructureFeatures, AnalysisError> structureFeatures(const std::string& path,
                                                                             const Cancelled& cancelled = {});

    // The analysis of mono samples already in memory. Never fails: a stage
    // that finds nothing leaves its field absent (and its confidence 0).
    static TrackAnalysis analyze(std::span<const float> samples, double sampleRate, BPMRange range,
                                 TempoStyle style);

    struct TempoDecision {
        std::optional<BeatGrid> grid;
        std::optional<LiveTempo> liveTempo;
        bool operator==(const TempoDecision&) const = default;
    };

    // Whether the whole-track estimate leaves the live-tempo question open.
    static bool needsLiveTempo(const std::optional<TempoEstimate>& estimate) {
        return !estimate || !(estimate->confidence >= steadyConfidence);
    }

    // The steady-or-live choice. `consensus` (a callable giving
    // std::optional<LiveTempo>) is called only when needsLiveTempo(estimate).
    template <class Consensus>
        requires std::invocable<Consensus&>
    static TempoDecision decide(const std::optional<TempoEstimate>& estimate, Consensus&& consensus) {
        if (!needsLiveTempo(estimate)) return {estimate->grid, std::nullopt};
        const std::optional<LiveTempo> found = consensus();
        return decide(estimate, found);
    }
    static TempoDecision decide(const std::optional<TempoEstimate>& estimate,
                                const std::optional<LiveTempo>& consensus);
};

} // namespace qf
