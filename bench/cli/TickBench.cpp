// quillfen-bench tick [--ticks N]: the main thread's cost of one app tick
// (beat sync first) and both deck polls, while two synced decks play on the
// real engine into the null output at its real-time pace. One pass every
// 33 ms, as in the app. Prints the wall-clock median, then, last of all, the
// median thread CPU time as tick_ms (target ≤ 0.5 ms).
#include "BenchCommand.h"
#include "HeadlessAppModel.h"

#include "ZentropeUI/AppModel/AppModel.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {
namespace TickBench {

using namespace qf;

// Two minutes of a beat with a tone under it, so both decks have work to do.
std::shared_ptr<const DecodedTrack> beatTrack(double bpm, double hz) {
    const double rate = 44100;
    std::vector<float> l(std::size_t(120 * rate)), r(l.size());
    const double period = 60 / bpm;
    for (std::size_t i = 0; i < l.size(); ++i) {
        const double t = double(i) / rate;
        const double sinceBeat = std::fmod(t, period);
        const double v = 0.2 * std::sin(2 * std::numbers::pi * hz * t) + (sinceBeat < 0.01 ? 0.5 : 0.0);
        l[i] = r[i] = float(v);
    }
    return DecodedTrack::copyOf(l, r, rate);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int runTick(const std::vector<std::string>& args) {
    const long ticks = bench::positiveOption(args, "--ticks", 300, "tick");
    if (ticks < 1) return 2;
    bench::HeadlessAppModel headless;
    AppModel& model = headless.model;

    const double bpms[] = {120, 126};
    for (int i = 0; i < 2; ++i) {
        DeckViewModel& d = model.deck(i);
        d.deck->load(beatTrack(bpms[i], i ? 330 : 220));
        LibraryTrack t;
        t.id = i + 1;
        t.path = "/bench/deck" + std::to_string(i) + ".wav";
        t.bpm = bpms[i];
        t.gridAnchor = 0.0;
        d.track = t;
        d.duration = 120;
        d.play();
    }
    model.toggleSync(1);
    if (model.masterDeckIndex() != 0 || !model.deck(1).syncEnabled()) {
        std::fprintf(stderr, "tick: the decks did not sync\n");
        return 1;
    }

    std::vector<double> cpuMs, wallMs;
    cpuMs.reserve(std::size_t(ticks));
    wallMs.reserve(std::size_t(ticks));
    for (long n = 0; n < ticks; ++n) {
        const double w0 = bench::wallSeconds();
        const double c0 = bench::threadCpuSeconds();
        model.tickOnce();
        for (const auto& d : model.decks()) d->pollOnce();
        cpuMs.push_back((bench::threadCpuSeconds() - c0) * 1000);
        wallMs.push_back((bench::wallSeconds() - w0) * 1000);
        headless.app.processEvents();
        QThread::usleep(33000);
    }
    const bool playing = model.deck(0).isPlaying() && model.deck(1).isPlaying();
    std::printf("tick_ticks=%s\n", bench::number(double(ticks), 0).c_str());
    std::printf("tick_decks_playing=%s\n", playing ? "2" : "fewer");
    std::printf("tick_follower_bend=%s\n", bench::number(model.deck(1).syncBend, 6).c_str());
    std::printf("tick_max_ms=%s\n", bench::number(*std::max_element(cpuMs.begin(), cpuMs.end()), 4).c_str());
    std::printf("tick_wall_ms=%s\n", bench::number(median(wallMs), 4).c_str());
    std::printf("tick_ms=%s\n", bench::number(median(cpuMs), 4).c_str());
    return 0;
}

} // namespace TickBench
} // namespace

QF_BENCH_COMMAND("tick", "tick [--ticks N]: main-thread time of one app tick and both deck polls, two synced decks playing",
                 TickBench::runTick);
