// quillfen-bench bridge: CPU time of rendering the default bridge (120 → 128
// BPM, 4 + 8 + 4 bars, 33 s of audio at 44.1 kHz from a one-bar clip) with
// each stretcher engine, as a share of the audio's duration; the renderer's
// own engine last. Target: at most 0.05.
//
// quillfen-bench bridge-generate [--tracks N]: one bridge made through the
// headless app model's Bridges model on a library file of N generated tracks
// (100,000 by default), from the same clip with 4 + 8 + 4 bars: five distinct
// settings (120 → 128 … 124), each awaited before the next, then the first
// again. Prints the median job time (clip read, render, write), the median
// main-thread time from the job's end to the track (record, insert, reload),
// the repeat, and last the median time from the call to its track as
// bridge_generate_ms (target at most 3,000 ms with 100,000 tracks).
#include "BenchCommand.h"
#include "GeneratedLibrary.h"
#include "HeadlessAppModel.h"

#include "Bridge/BridgeRenderer.h"
#include "Core/MainQueue.h"
#include "Core/Process.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <thread>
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

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int generate(const std::vector<std::string>& args) {
    const long count = qf::bench::trackCount(args, "bridge-generate");
    if (count < 1) return 2;
    int argc = 1;
    char name[] = "quillfen-bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const qf::TempDir temp("qf-bridge-generate-bench");
    if (temp.path().empty() ||
        !qf::bench::writeGeneratedLibrary(temp.path() / "library.sqlite", count, "bridge-generate"))
        return 1;

    auto defaults = qf::UserDefaults::inMemory();
    qf::FrameClock clock{std::make_unique<qf::ManualTickSource>(), defaults.get()};
    // An empty in-process MIDI port: the bench attaches no real device.
    auto midi = std::make_shared<qf::midi::InProcessPort>();
    auto services = qf::bench::headlessServices(*defaults, clock, midi);
    // The job's own time, and when it ended, read on the main thread after.
    std::atomic<double> jobSeconds{0}, jobEnd{0};
    services.bridgeWork.render = [&](const qf::BridgeViewModel::RenderJob& job) {
        const double start = qf::bench::wallSeconds();
        auto r = qf::BridgeViewModel::renderBridge(job);
        const double end = qf::bench::wallSeconds();
        jobSeconds = end - start;
        jobEnd = end;
        return r;
    };
    qf::AppModel model(qf::LaunchArguments::parse({QStringLiteral("quillfen-bench"), QStringLiteral("--library"),
                                                   QString::fromStdString(temp.path().string())}),
                       std::move(services));
    qf::BridgeViewModel& bridges = model.bridges();
    const auto clip = bridges.clipStore().add(benchClip(), "Bench", "bench");
    if (!clip) {
        std::fprintf(stderr, "bridge-generate: %s\n", clip.error().description().c_str());
        return 1;
    }
    bridges.selectedClipID = clip->id;

    // One call, awaited on the main queue: its wall time, and when its track came.
    const auto once = [&](double endBPM, double& madeAt) -> double {
        qf::BridgeSettings s{clip->id, 120, endBPM, 4, 8, 4};
        bool done = false;
        std::string failure;
        const double start = qf::bench::wallSeconds();
        bridges.generate(s).then(nullptr, [&](qf::TaskResult<qf::LibraryTrack> r) {
            if (!r) failure = r.error().description();
            madeAt = qf::bench::wallSeconds();
            done = true;
        });
        while (!done)
            if (qf::MainQueue::drain() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (!failure.empty()) {
            std::fprintf(stderr, "bridge-generate: %s\n", failure.c_str());
            return -1;
        }
        return madeAt - start;
    };
    std::vector<double> total, render, main;
    for (double end : {128.0, 127.0, 126.0, 125.0, 124.0}) {
        double madeAt = 0;
        const double t = once(end, madeAt);
        if (t < 0) return 1;
        total.push_back(t * 1000);
        render.push_back(jobSeconds * 1000);
        main.push_back((madeAt - jobEnd) * 1000);
    }
    double madeAt = 0;
    const double reuse = once(128, madeAt);
    if (reuse < 0) return 1;
    std::printf("tracks=%ld\n", count);
    std::printf("bridge_generate_render_ms=%s\n", qf::bench::number(median(render), 1).c_str());
    std::printf("bridge_generate_main_ms=%s\n", qf::bench::number(median(main), 1).c_str());
    std::printf("bridge_reuse_ms=%s\n", qf::bench::number(reuse * 1000, 2).c_str());
    std::printf("bridge_generate_ms=%s\n", qf::bench::number(median(total), 1).c_str());
    return 0;
}

} // namespace BridgeBench
} // namespace

QF_BENCH_COMMAND("bridge", "CPU share of rendering the default bridge, per stretcher engine (target <= 0.05)",
                 BridgeBench::run);
QF_BENCH_COMMAND("bridge-generate",
                 "One bridge made through the app model on N generated tracks [--tracks N] (target <= 3000 ms)",
                 BridgeBench::generate);
