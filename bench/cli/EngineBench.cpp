// quillfen-bench engine [--seconds N] [--key-lock CONFIG]: the whole engine graph with two
// playing decks (key lock engaged, two effects each, stems attached), on the
// null output pumped by hand in 256-frame device buffers.
// Prints, last of all, the render thread's CPU time as a share of the audio
// rendered (engine_budget_share; target ≤ 0.12). Before it: the process's
// peak resident memory over the bytes of the two 6-minute 44.1 kHz tracks
// and their stems (engine_rss_ratio; target ≤ 1.15), and, where a JACK
// server runs, the dropouts of the same engine playing there in real time
// for the same seconds (engine_jack_dropouts; target 0), and the wall time
// of making the engine (engine_make_ms) and of the rewire after the device
// changes its rate (rate_rewire_ms; targets ≤ 400 ms each; median of three).
#include "BenchCommand.h"

#include "Audio/NullOutput.h"
#include "Audio/PortAudioOutput.h"
#include "Audio/SystemDevices.h"
#include "AudioEngine/DJEngine.h"
#include "AudioEngine/StemBuffers.h"
#include "Core/MainQueue.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <numbers>
#include <thread>

namespace {
namespace EngineBench {

using namespace qf;

constexpr double kTrackRate = 44100;
constexpr double kTrackSeconds = 360;
constexpr std::uint32_t kBlock = 256;

// A 6-minute track: a kick on the beat at 124 BPM over a chord, made in place
// (no copy), so the peak memory is the buffers themselves.
std::shared_ptr<const DecodedTrack> makeTrack(double detune) {
    const auto frames = std::int64_t(kTrackRate * kTrackSeconds);
    FloatPlane left(allocatePlane(std::size_t(frames)));
    FloatPlane right(allocatePlane(std::size_t(frames)));
    if (!left || !right) return nullptr;
    const double beat = 60.0 / 124.0;
    for (std::int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / kTrackRate;
        const double inBeat = std::fmod(t, beat);
        const double kick = std::exp(-inBeat * 30.0) * std::sin(2 * std::numbers::pi * 55 * inBeat);
        const double pad = 0.1 * (std::sin(2 * std::numbers::pi * 220 * detune * t) +
                                  std::sin(2 * std::numbers::pi * 277.2 * detune * t));
        left[std::size_t(i)] = float(0.5 * kick + pad);
        right[std::size_t(i)] = float(0.5 * kick - pad);
    }
    return std::make_shared<DecodedTrack>(std::move(left), std::move(right), frames, frames, kTrackRate);
}

std::shared_ptr<const StemBuffers> makeStems(const std::shared_ptr<const DecodedTrack>& track) {
    auto stems = StemBuffers::make(track, true);
    if (!stems) return nullptr;
    const auto n = std::size_t(track->frameCount());
    const auto l = track->leftSamples();
    const auto r = track->rightSamples();
    for (std::size_t i = 0; i < n; ++i) {
        stems->vocalsLeftData()[i] = 0.3f * l[i];
        stems->vocalsRightData()[i] = 0.3f * r[i];
        stems->drumsLeftData()[i] = 0.5f * l[i];
        stems->drumsRightData()[i] = 0.5f * r[i];
    }
    return stems;
}

void setUpDecks(DJEngine& e, const std::vector<std::shared_ptr<const DecodedTrack>>& tracks,
                const std::vector<std::shared_ptr<const StemBuffers>>& stems) {
    const double tempo[2] = {1.03, 0.97};
    for (std::size_t i = 0; i < 2; ++i) {
        Deck& d = *e.decks()[i];
        d.load(tracks[i]);
        d.setStems(stems[i]);
        d.setStemLevels(0.8f, 1.0f, 0.9f);
        d.setKeyLock(true);
        d.setTempo(tempo[i]);
        d.setEQ(-2, 0, 1.5f);
        d.setFilter(i == 0 ? 0.2 : -0.2);
        d.setFXGrid(124, 0.0, 60.0 / 124.0);
        d.setFX(0, FXType::echo, true);
        d.setFX(1, i == 0 ? FXType::flanger : FXType::phaser, true);
        d.setFXAmount(0.5);
        d.setFXBeats(0.5);
        d.play();
    }
    e.setMasterVolume(0.8f);
}

// The engine on the JACK server's system ports for `seconds` of real time;
// absent without a server.
std::optional<std::uint64_t> jackDropouts(const std::vector<std::shared_ptr<const DecodedTrack>>& tracks,
                                          const std::vector<std::shared_ptr<const StemBuffers>>& stems,
                                          double seconds, audio::TimePitchNode::Quality quality) {
    if (!audio::SystemDeviceCatalog::probeJack()) return std::nullopt;
    std::optional<std::uint32_t> jack;
    for (const auto& d : audio::SystemDeviceCatalog::instance().outputDevices())
        if (d.uid == audio::SystemDeviceCatalog::kJackUID) jack = d.id;
    if (!jack) return std::nullopt;
    auto e = DJEngine::make(2, std::make_unique<audio::PortAudioOutputBackend>(), quality);
    if (!e || !e->setOutputDevice(*jack) || !e->start()) return std::nullopt;
    setUpDecks(*e, tracks, stems);
    const std::uint64_t before = e->dropoutCount();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        MainQueue::advance(0.1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::uint64_t dropouts = e->dropoutCount() - before;
    e->stop();
    return dropouts;
}

// Wall milliseconds of DJEngine::make and of the rewire after the device
// switches from 48 kHz to 44.1 kHz (the stretchers are rebuilt): the medians
// of `runs`.
struct StartUpCost {
    double makeMs = -1, rewireMs = -1;
    double makeCpuMs = -1; // CPU of every thread of the process while making
};

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

StartUpCost makeAndRewireMs(audio::TimePitchNode::Quality quality, int runs) {
    std::vector<double> make, rewire, makeCpu;
    for (int i = 0; i < runs; ++i) {
        auto owned = std::make_unique<audio::FakeOutputBackend>();
        auto* backend = owned.get();
        const double c0 = processCpuSeconds();
        const double t0 = bench::wallSeconds();
        auto e = DJEngine::make(2, std::move(owned), quality);
        const double t1 = bench::wallSeconds();
        makeCpu.push_back((processCpuSeconds() - c0) * 1e3);
        if (!e || !e->start()) return {};
        const double t2 = bench::wallSeconds();
        backend->changeDeviceFormat(44100, 2);
        MainQueue::drain();
        const double t3 = bench::wallSeconds();
        if (e->outputSampleRate() != 44100) return {};
        make.push_back((t1 - t0) * 1e3);
        rewire.push_back((t3 - t2) * 1e3);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    return {median(make), median(rewire), median(makeCpu)};
}

int runEngine(const std::vector<std::string>& args) {
    double seconds = 10;
    auto quality = audio::TimePitchNode::kDefaultQuality;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--seconds") {
            const auto& v = args[i + 1];
            std::from_chars(v.data(), v.data() + v.size(), seconds);
        }
        if (args[i] == "--key-lock") {
            if (args[i + 1] == "faster") quality = audio::TimePitchNode::Quality::faster;
            if (args[i + 1] == "finer") quality = audio::TimePitchNode::Quality::finer;
            if (args[i + 1] == "finer-short") quality = audio::TimePitchNode::Quality::finerShort;
            if (auto q = audio::TimePitchNode::qualityNamed(args[i + 1])) quality = *q;
        }
    }
    if (!(seconds > 0)) seconds = 10;

    std::vector<std::shared_ptr<const DecodedTrack>> tracks{makeTrack(1.0), makeTrack(1.01)};
    if (!tracks[0] || !tracks[1]) {
        std::fprintf(stderr, "engine: not enough memory for the tracks\n");
        return 1;
    }
    std::vector<std::shared_ptr<const StemBuffers>> stems{makeStems(tracks[0]), makeStems(tracks[1])};
    if (!stems[0] || !stems[1]) {
        std::fprintf(stderr, "engine: not enough memory for the stems\n");
        return 1;
    }
    if (std::getenv("QF_BENCH_STAGES")) std::fprintf(stderr, "rss after buffers %lld\n", bench::peakRssBytes());
    const double bufferBytes = double(tracks[0]->byteSize() + tracks[1]->byteSize() + stems[0]->byteSize() +
                                      stems[1]->byteSize());

    auto owned = std::make_unique<audio::NullOutputBackend>(2, audio::NullOutputBackend::Mode::manual);
    auto* output = owned.get();
    output->setCaptureCapacity(0);
    auto e = DJEngine::make(2, std::move(owned), quality);
    if (!e || !e->start()) {
        std::fprintf(stderr, "engine: the engine did not start\n");
        return 1;
    }
    if (std::getenv("QF_BENCH_STAGES")) std::fprintf(stderr, "rss after engine %lld\n", bench::peakRssBytes());
    setUpDecks(*e, tracks, stems);

    const double rate = e->outputSampleRate();
    const auto cycles = std::uint64_t(seconds * rate / kBlock);
    // A second of warm-up: stretchers fill, effects settle.
    for (std::uint64_t i = 0; i < std::uint64_t(rate / kBlock); ++i) output->pump(kBlock, 0);
    const double cpu0 = bench::threadCpuSeconds();
    const double wall0 = bench::wallSeconds();
    std::uint64_t hostTime = 0;
    for (std::uint64_t i = 0; i < cycles; ++i) {
        output->pump(kBlock, hostTime);
        hostTime += std::uint64_t(double(kBlock) / rate * 1e9);
        if (i % 64 == 0) MainQueue::drain(); // retirement passes
    }
    const double cpu = bench::threadCpuSeconds() - cpu0;
    const double wall = bench::wallSeconds() - wall0;
    const double audioSeconds = double(cycles * kBlock) / rate;
    e->stop();
    e.reset();
    if (std::getenv("QF_BENCH_STAGES")) std::fprintf(stderr, "rss after render %lld\n", bench::peakRssBytes());

    std::printf("engine_rendered_seconds=%s\n", bench::number(audioSeconds, 2).c_str());
    std::printf("engine_render_wall_seconds=%s\n", bench::number(wall, 3).c_str());
    std::printf("engine_cycle_microseconds=%s\n", bench::number(cpu / double(cycles) * 1e6, 2).c_str());
    // The memory figure is the null-output run's: the JACK run below builds a second engine.
    const double rssRatio = double(bench::peakRssBytes()) / bufferBytes;
    if (auto dropouts = jackDropouts(tracks, stems, seconds, quality))
        std::printf("engine_jack_dropouts=%s\n", bench::number(double(*dropouts), 0).c_str());
    else
        std::printf("engine_jack_dropouts=skipped (no JACK server)\n");
    const StartUpCost startUp = makeAndRewireMs(quality, 3);
    // CPU over wall: how many stretchers were warming at once on average.
    std::printf("engine_make_cpu_ms=%s\n", bench::number(startUp.makeCpuMs, 1).c_str());
    std::printf("engine_make_ms=%s\n", bench::number(startUp.makeMs, 1).c_str());
    std::printf("rate_rewire_ms=%s\n", bench::number(startUp.rewireMs, 1).c_str());
    std::printf("engine_buffer_megabytes=%s\n", bench::number(bufferBytes / 1e6, 1).c_str());
    std::printf("engine_rss_ratio=%s\n", bench::number(rssRatio, 3).c_str());
    std::printf("engine_budget_share=%s\n", bench::number(cpu / audioSeconds, 4).c_str());
    return 0;
}

} // namespace EngineBench
} // namespace

QF_BENCH_COMMAND("engine", "engine [--seconds N] [--key-lock CONFIG]: two decks with key lock and FX through the whole graph",
                 EngineBench::runEngine);
