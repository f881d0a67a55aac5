// tempo: cost of the whole-track tempo estimate and of the slice-wise
// live-tempo analysis on an onset envelope of a given length.
#include "BenchCommand.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <cstdio>
#include <string>
#include <vector>

#include "Analysis/LiveTempoEstimator.h"
#include "Analysis/TempoEstimator.h"

namespace {
namespace TempoBench {

// A 122 BPM beat with a weaker off-beat over deterministic noise, so every
// stage (candidates, refinement, slices) has real work.
qf::OnsetEnvelope syntheticEnvelope(double seconds) {
    qf::OnsetEnvelope e;
    // About 86.13 frames per second, so the default six minutes make 31,007 frames.
    e.frameRate = 11025.0 / 128;
    const auto frames = std::size_t(seconds * e.frameRate);
    e.full.assign(frames, 0.0f);
    std::uint32_t state = 17;
    for (float& v : e.full) {
        state = state * 1664525u + 1013904223u;
        // Noise from 0 to just under 0.1, well below even the weaker beats.
        v = 0.1f * float(state >> 8) / float(1u << 24);
    }
    double t = 0.1;
    // The loop ends only at the break, once a beat falls past the last frame; an empty envelope
    // leaves it on the first pass.
    for (int beat = 0;; ++beat) {
        // Each frame index is rounded from the running time, so rounding errors don't add up.
        // Beats are about 42.36 frames apart: the first two, at 0.1 and 0.592 s, land on frames 9
        // and 51.
        const auto i = std::size_t(std::llround(t * e.frameRate));
        if (i >= frames) break;
        e.full[i] += beat % 2 ? 0.5f : 1.0f;
        t += 60.0 / 122;
    }
    // Copied after the beats are added, so both bands carry the same pulse.
    e.bass = e.full;
    return e;
}

int run(const std::vector<std::string>& args) {
    const double minutes = args.empty() ? 6.0 : std::stod(args[0]);
    const qf::OnsetEnvelope env = syntheticEnvelope(minutes * 60);
    const qf::BPMRange range = qf::BPMRange::defaultRange();

    double start = qf::bench::threadCpuSeconds();
    const auto estimate = qf::TempoEstimator::estimate(env, range, nullptr);
    const double estimateMs = (qf::bench::threadCpuSeconds() - start) * 1e3;

    start = qf::bench::threadCpuSeconds();
    const auto slices = qf::LiveTempoEstimator::slices(env, range);
    // The whole-track estimate is passed in when there is one, so it has to run first. Its cost
    // stays out of liveMs, which covers slicing and consensus together.
    const auto live = qf::LiveTempoEstimator::consensus(slices, estimate ? std::optional(estimate->bpm()) : std::nullopt,
                                                        range, qf::TempoStyle::automatic);
    const double liveMs = (qf::bench::threadCpuSeconds() - start) * 1e3;

    std::printf("minutes=%s\n", qf::bench::number(minutes, 1).c_str());
    std::printf("estimate_bpm=%s\n", estimate ? qf::bench::number(estimate->bpm(), 3).c_str() : "none");
    std::printf("live_bpm=%s\n", live ? qf::bench::number(live->bpm, 1).c_str() : "none");
    std::printf("slices=%zu\n", slices.size());
    std::printf("live_tempo_ms=%s\n", qf::bench::number(liveMs, 1).c_str());
    std::printf("tempo_estimate_ms=%s\n", qf::bench::number(estimateMs, 1).c_str());
    return 0;
}

} // namespace TempoBench
} // namespace

QF_BENCH_COMMAND("tempo", "[minutes of audio, default 6]", TempoBench::run);
