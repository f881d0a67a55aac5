// structure: cost of the energy rating, the structure features and the song
// structure of one synthetic track (default 30 minutes, the longest stretch
// analysed), with its onset envelope made once beforehand.
#include "BenchCommand.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "Analysis/EnergyAnalyzer.h"
#include "Analysis/OnsetDetector.h"
#include "Analysis/StructureAnalyzer.h"
#include "Analysis/StructureFeatures.h"

namespace {
namespace StructureBench {

// Builds one repeatable mono signal and runs three analyses on it in turn, timing each as a mean
// over several runs. The onset envelope feeds the energy rating and the feature computation; the
// features then feed the structure analysis together with a beat grid at the signal's own tempo.
// That order matters, because the last stage reads what the second one left behind. Results such
// as the rating and section count are printed beside the times, so a change in outcome shows up as
// well as a change in speed.
constexpr double kRate = 11025.0;

// 126 BPM kicks over a hum whose level steps every 32 bars, so the structure
// has phrases to find.
std::vector<float> syntheticTrack(double seconds) {
    std::vector<float> v(std::size_t(seconds * kRate));
    const double beat = 60.0 / 126.0;
    std::uint32_t state = 5;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double t = double(i) / kRate;
        const double sinceBeat = std::fmod(t, beat);
        // 128 beats of 60/126 s last about 60.95 s, so t = 70 s falls in section 1. The gain below
        // then cycles through 0.1, 0.3 and 0.5 before starting again.
        const double section = std::floor(t / (beat * 128));
        const double gain = 0.1 + 0.2 * std::fmod(section, 3.0);
        // Unsigned arithmetic wraps by definition, and the fixed seed gives the same noise on
        // every run.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits scale to 0 up to just under 1, then shift to be centred on zero.
        const double hiss = (double(state >> 8) / double(1u << 24) - 0.5) * gain * 0.3;
        const double kick = std::exp(-sinceBeat * 30) * std::sin(2 * std::numbers::pi * 60 * sinceBeat);
        v[i] = float(0.6 * kick + gain * std::sin(2 * std::numbers::pi * 220 * t) + hiss);
    }
    return v;
}

template <class Fn>
double cpuMilliseconds(int runs, Fn&& fn) {
    const double start = qf::bench::threadCpuSeconds();
    for (int i = 0; i < runs; ++i) fn();
    return (qf::bench::threadCpuSeconds() - start) * 1e3 / runs;
}

int run(const std::vector<std::string>& args) {
    // Arguments go by position, so a run count can only be given after a length: "600 5" means 600
    // seconds and 5 runs.
    const double seconds = args.empty() ? 1800.0 : std::stod(args[0]);
    const int runs = args.size() > 1 ? std::stoi(args[1]) : 3;
    const std::vector<float> samples = syntheticTrack(seconds);
    const qf::OnsetEnvelope envelope = qf::OnsetDetector::envelope(samples, kRate);

    // Volatile keeps the optimiser from dropping the rating's result. It adds up over the runs,
    // hence the division when printing: three ratings of 7 give 21, printed as 7.
    volatile std::int64_t sink = 0;
    const double energyMs = cpuMilliseconds(runs, [&] { sink = sink + qf::EnergyAnalyzer::energy(samples, kRate, envelope); });
    // Declared outside the timed lambda because the last run's features are used by the structure
    // analysis and the blob size.
    qf::StructureFeatures features;
    const double featuresMs = cpuMilliseconds(runs, [&] {
        features = qf::StructureFeatures::compute(samples, kRate, envelope);
    });
    const qf::BeatGrid grid(126, 0, 4);
    std::size_t sections = 0;
    // Ten times the repetitions, 30 by default; the helper divides by the count it is given, so
    // the figure is still per analysis.
    const double structureMs = cpuMilliseconds(runs * 10, [&] {
        const auto s = qf::StructureAnalyzer::analyze(features, grid, seconds);
        sections = s ? s->sections.size() : 0;
    });

    std::printf("track_seconds=%s\n", qf::bench::number(seconds, 0).c_str());
    std::printf("energy_rating=%lld\n", static_cast<long long>(sink / runs));
    std::printf("feature_blob_bytes=%zu\n", features.encoded().size());
    std::printf("sections=%zu\n", sections);
    std::printf("energy_ms=%s\n", qf::bench::number(energyMs, 2).c_str());
    std::printf("structure_ms=%s\n", qf::bench::number(structureMs, 3).c_str());
    std::printf("peak_rss_mb=%s\n", qf::bench::number(double(qf::bench::peakRssBytes()) / 1048576.0, 1).c_str());
    std::printf("structure_features_ms=%s\n", qf::bench::number(featuresMs, 2).c_str());
    return 0;
}

} // namespace StructureBench
} // namespace

QF_BENCH_COMMAND("structure", "[seconds] [runs]", StructureBench::run);
