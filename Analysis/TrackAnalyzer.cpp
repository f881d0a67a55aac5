#include "Analysis/TrackAnalyzer.h"

#include "Analysis/EnergyAnalyzer.h"
#include "Analysis/KeyDetector.h"
#include "Analysis/LiveTempoEstimator.h"
#include "Analysis/OnsetDetector.h"

#include <cmath>

namespace qf {

TrackAnalyzer::TempoDecision TrackAnalyzer::decide(const std::optional<TempoEstimate>& estimate,
                                                   const std::optional<LiveTempo>& consensus) {
    if (!needsLiveTempo(estimate)) return {estimate->grid, std::nullopt};
    // Without a consensus the track gets no tempo, even with a weaker estimate.
    if (!consensus) return {};
    // A steady consensus that agrees with a fair estimate confirms its grid.
    if (estimate && estimate->confidence >= confirmableConfidence && consensus->drift() <= LiveTempo::steadyDrift &&
        std::fabs(estimate->bpm() / consensus->bpm - 1.0) < confirmTolerance)
        return {estimate->grid, std::nullopt};
    return {std::nullopt, consensus};
}

TrackAnalysis TrackAnalyzer::analyze(std::span<const float> samples, double sampleRate, BPMRange range,
                                     TempoStyle style) {
    const OnsetEnvelope envelope = OnsetDetector::envelope(samples, sampleRate);

    std::optional<TempoEstimate> estimate;
    std::optional<KeyEstimate> key;
    {
        // The chroma frames serve only the tempo and key stages.
        const ChromaFrames chroma = KeyDetector::chroma(samples, sampleRate);
        estimate = TempoEstimator::estimate(envelope, range, &chroma);
        key = KeyDetector::detect(chroma.summary());
    }
    const std::int64_t energy = EnergyAnalyzer::energy(samples, sampleRate, envelope);

    // The slice-wise live tempo is the costliest stage: only when the
    // whole-track estimate leaves the question open.
    const TempoDecision decision = decide(estimate, [&] {
        const auto slices = LiveTempoEstimator::slices(envelope, range);
        return LiveTempoEstimator::consensus(slices, estimate ? std::optional<double>(estimate->bpm()) : std::nullopt,
                                             range, style);
    });

    StructureFeatures features = StructureFeatures::compute(samples, sampleRate, envelope);

    const double duration = sampleRate > 0 ? double(samples.size()) / sampleRate : 0.0;
    TrackAnalysis analysis(duration, decision.grid, estimate ? estimate->confidence : 0.0,
                           key ? std::optional<MusicalKey>(key->key) : std::nullopt, key ? key->confidence : 0.0,
                           energy, std::move(features));
    analysis.liveTempo = decision.liveTempo;
    return analysis;
}

} // namespace qf
