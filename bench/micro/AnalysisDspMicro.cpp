// The per-frame spectrum and the two whole-track DSP stages that run on every
// analysed track, on 30 s of generated audio at the analysis rate.
#include "Analysis/KeyDetector.h"
#include "Analysis/OnsetDetector.h"
#include "Analysis/RealFFT.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double kRate = 11025.0;

// Clicks at 120 BPM over a chord, with a little noise: enough spectral change
// that every frame does real work.
std::vector<float> track(double seconds) {
    std::vector<float> v(std::size_t(seconds * kRate));
    std::uint32_t state = 1;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double t = double(i) / kRate;
        state = state * 1664525u + 1013904223u;
        double x = 0.2 * std::sin(2 * std::numbers::pi * 220.0 * t) + 0.2 * std::sin(2 * std::numbers::pi * 261.63 * t) +
                   0.05 * (double(state >> 8) / double(1u << 24) - 0.5);
        if (i % 5512 < 64) x += 0.8;
        v[i] = float(x);
    }
    return v;
}

void realFFTMagnitudes(benchmark::State& state) {
    const auto n = state.range(0);
    qf::RealFFT fft(n);
    const auto samples = track(1.0);
    std::vector<float> out(std::size_t(fft.binCount()));
    for (auto _ : state) {
        fft.magnitudes(samples.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(realFFTMagnitudes)->Arg(1024)->Arg(4096);

void onsetEnvelope30s(benchmark::State& state) {
    const auto samples = track(30.0);
    for (auto _ : state) {
        auto env = qf::OnsetDetector::envelope(samples, kRate);
        benchmark::DoNotOptimize(env.full.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(samples.size()));
}
BENCHMARK(onsetEnvelope30s)->Unit(benchmark::kMillisecond);

void chroma30s(benchmark::State& state) {
    const auto samples = track(30.0);
    for (auto _ : state) {
        auto chroma = qf::KeyDetector::chroma(samples, kRate);
        benchmark::DoNotOptimize(chroma.values.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(samples.size()));
}
BENCHMARK(chroma30s)->Unit(benchmark::kMillisecond);

} // namespace
