// quillfen-bench sampler [--ticks N]: eight synced LOOP pads playing on the
// real engine (real-time null output) under two playing decks. Prints the
// median main-thread cost of the sampler's tick as sampler_tick_us, then,
// last, the median of 200 level changes, each of which saves the bank, as
// bank_save_ms (target ≤ 5 ms: a level drag saves on every change).
#include "BenchCommand.h"
#include "HeadlessAppModel.h"

#include "Bridge/AudioWriter.h"
#include "Core/MainQueue.h"
#include "ZentropeUI/AppModel/AppModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {
namespace SamplerBench {

using namespace qf;

// Puts generated audio on two decks and eight pads, confirms that the pads are looping and
// playing, then times ticks and level changes. Ticks are measured in CPU time of this thread,
// level changes in wall time, so waiting on the disk counts. The order matters: pad files are
// written, loaded in the background and triggered before any timing. The median copies and sorts
// its input and takes the upper middle value, index 100 of 200; it needs at least one value.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Two bars of clicks at `bpm`.
std::vector<float> loopClicks(double bpm, double rate) {
    // Eight beats: at 90 BPM that is 235200 samples at 44100 Hz, with a click every 29400.
    std::vector<float> s(std::size_t(8 * 60 / bpm * rate), 0.0f);
    const auto period = std::size_t(60 / bpm * rate);
    // The bound on at + k matters because the period is cut to whole samples. At 95 BPM it is
    // 27852, so another click starts at 222816 in a buffer of 222821 and must end after five
    // samples.
    for (std::size_t at = 0; at < s.size(); at += period)
        for (std::size_t k = 0; k < 200 && at + k < s.size(); ++k)
            s[at + k] = float(0.5 * std::exp(-double(k) / 40) * std::sin(2 * std::numbers::pi * 1500 * double(k) / rate));
    return s;
}

// Single-sample pulses from frame 0, every 22050 frames at 120 BPM, which agrees with the grid
// anchor of 0.0 set on the deck's track.
std::shared_ptr<const DecodedTrack> deckTrack(double bpm) {
    const double rate = 44100;
    std::vector<float> s(std::size_t(120 * rate), 0.0f);
    const auto period = std::size_t(60 / bpm * rate);
    for (std::size_t at = 0; at < s.size(); at += period) s[at] = 0.5f;
    return DecodedTrack::copyOf(s, s, rate);
}

int runSampler(const std::vector<std::string>& args) {
    const long ticks = bench::positiveOption(args, "--ticks", 300, "sampler");
    if (ticks < 1) return 2;
    bench::HeadlessAppModel headless;
    AppModel& model = headless.model;
    SamplerViewModel& sampler = model.sampler();

    const double bpms[] = {120, 126};
    for (int i = 0; i < 2; ++i) {
        DeckViewModel& d = model.deck(i);
        // The audio goes straight to the engine deck from memory, so the track record is filled in
        // by hand. Its tempo and the 120 s duration must match what deckTrack generates.
        d.deck->load(deckTrack(bpms[i]));
        LibraryTrack t;
        t.id = i + 1;
        t.path = "/bench/deck" + std::to_string(i) + ".wav";
        t.bpm = bpms[i];
        t.gridAnchor = 0.0;
        d.track = t;
        d.duration = 120;
        d.play();
        d.isPlaying = true;
    }

    const QString sources = QDir(headless.folder.path()).filePath(QStringLiteral("sources"));
    for (int pad = 0; pad < SamplerViewModel::padCount; ++pad) {
        // The pads get their own tempos, 90, 95 and so on up to 125 for eight pads.
        const double bpm = 90 + 5 * pad;
        const auto clicks = loopClicks(bpm, 44100);
        const std::string path = (sources + QStringLiteral("/pad%1.wav").arg(pad)).toStdString();
        if (!AudioWriter::write(clicks, clicks, 44100, path)) {
            std::fprintf(stderr, "sampler: could not write %s\n", path.c_str());
            return 1;
        }
        sampler.load(pad, QString::fromStdString(path), std::nullopt, bpm);
    }
    const double loadStart = bench::wallSeconds();
    // Loads finish through work queued to this thread, so both the Qt events and the main queue
    // are run while waiting. After 60 s the loop simply ends, and the check after triggering
    // decides whether to go on.
    while (!sampler.loading().empty() && bench::wallSeconds() - loadStart < 60) {
        headless.app.processEvents();
        MainQueue::drain();
        QThread::usleep(1000);
    }
    int loops = 0;
    for (int pad = 0; pad < SamplerViewModel::padCount; ++pad) {
        loops += sampler.pads()[std::size_t(pad)].mode == SamplerPad::Mode::loop;
        sampler.trigger(pad);
    }
    // Fewer loops or silent pads would make the tick look cheaper than it is, so nothing is
    // measured unless both counts are full.
    if (loops != SamplerViewModel::padCount || int(sampler.playing().size()) != SamplerViewModel::padCount) {
        std::fprintf(stderr, "sampler: %d loop pads, %zu playing\n", loops, sampler.playing().size());
        return 1;
    }

    std::vector<double> tickUs;
    tickUs.reserve(std::size_t(ticks));
    for (long n = 0; n < ticks; ++n) {
        const double c0 = bench::threadCpuSeconds();
        sampler.tick();
        tickUs.push_back((bench::threadCpuSeconds() - c0) * 1e6);
        headless.app.processEvents();
        // The pause and the event processing are outside the timed part. They space the ticks
        // about 33 ms apart, so the default 300 take around 10 s.
        QThread::usleep(33000);
    }

    std::vector<double> saveMs;
    for (int n = 0; n < 200; ++n) {
        const double w0 = bench::wallSeconds();
        // The level rises by 0.001 per call, from 0.5 to 0.699. Pad 0 gets 0.500, then 0.508 eight
        // calls later, so no pad is given the same level twice.
        sampler.setLevel(n % SamplerViewModel::padCount, 0.5 + 0.001 * n);
        saveMs.push_back((bench::wallSeconds() - w0) * 1000);
    }
    std::printf("sampler_pads_playing=%s\n", bench::number(double(sampler.playing().size()), 0).c_str());
    std::printf("sampler_tick_max_us=%s\n", bench::number(*std::max_element(tickUs.begin(), tickUs.end()), 1).c_str());
    std::printf("sampler_tick_us=%s\n", bench::number(median(tickUs), 1).c_str());
    std::printf("bank_save_max_ms=%s\n", bench::number(*std::max_element(saveMs.begin(), saveMs.end()), 3).c_str());
    std::printf("bank_save_ms=%s\n", bench::number(median(saveMs), 3).c_str());
    return 0;
}

} // namespace SamplerBench
} // namespace

QF_BENCH_COMMAND("sampler",
                 "sampler [--ticks N]: the sampler's tick with eight synced loops playing, then one bank save",
                 SamplerBench::runSampler);
