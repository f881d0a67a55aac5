// quillfen-bench bridge: CPU time of rendering the default bridge (120 → 128
// BPM, 4 + 8 + 4 bars, 33 s of audio at 44.1 kHz from a one-bar clip) with
// each stretcher engine, as a share of the audio's duration; the renderer's
// own engine last. Target: at most 0.05.
#include "BenchCommand.h"

#include "Bridge/BridgeRenderer.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {
namespace BridgeBench {

using qf::StretchEngine;

const char* engineName(StretchEngine e) {
    switch (e) {
    case StretchEngine::faster: return "r2";
    case StretchEngine::finer: return "r3";
    case StretchEngine::finerShort: return "r3_short";
    }
    return "?";
}

// A one-bar loop at 120 BPM: kick-like thumps on the beats over a chord and a little noise.
qf::ClipAudio benchClip() {
    qf::ClipAudio c;
    const double rate = 44100;
    const auto n = std::size_t(rate * 2);
    c.left.resize(n);
    c.right.resize(n);
    std::uint32_t seed = 99;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double sinceBeat = std::fmod(t, 0.5);
        seed = seed * 1664525u + 1013904223u;
        const double noise = 0.02 * (double(seed >> 8) / double(1u << 24) - 0.5);
        const double kick = 0.5 * std::exp(-sinceBeat * 30) * std::sin(2 * std::numbers::pi * 55 * sinceBeat);
        double chord = 0;
        for (double f : {220.0, 277.18, 329.63}) chord += 0.08 * std::sin(2 * std::numbers::pi * f * t);
        c.left[i] = float(kick + chord + noise);
        c.right[i] = float(kick + 0.9 * chord - noise);
    }
    c.sampleRate = rate;
    c.bpm = 120;
    c.beats = 4;
    return c;
}

int run(const std::vector<std::string>&) {
    const qf::ClipAudio clip = benchClip();
    qf::BridgeSettings s;
    s.startBPM = 120;
    s.endBPM = 128;
    double chosen = 0;
    for (StretchEngine e : {StretchEngine::faster, StretchEngine::finerShort, StretchEngine::finer}) {
        const double start = qf::bench::threadCpuSeconds();
        auto out = qf::BridgeRenderer::render(clip, s, e);
        const double cpu = qf::bench::threadCpuSeconds() - start;
        if (!out) {
            std::fprintf(stderr, "render failed: %s\n", out.error().description().c_str());
            return 1;
        }
        const double share = cpu / out->duration();
        std::printf("%s_seconds=%s\n", engineName(e), qf::bench::number(cpu, 3).c_str());
        std::printf("%s_share=%s\n", engineName(e), qf::bench::number(share, 4).c_str());
        if (e == qf::BridgeRenderer::kEngine) chosen = share;
    }
    std::printf("engine=%s\n", engineName(qf::BridgeRenderer::kEngine));
    std::printf("bridge_render_share=%s\n", qf::bench::number(chosen, 4).c_str());
    return 0;
}

} // namespace BridgeBench
} // namespace

QF_BENCH_COMMAND("bridge", "CPU share of rendering the default bridge, per stretcher engine (target <= 0.05)",
                 BridgeBench::run);
