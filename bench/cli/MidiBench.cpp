// quillfen-bench midi [--messages N] [--alsa]: the controller hub under a
// DDJ-SB2's load on the headless app model, both decks loaded and deck A
// playing. The port's thread sends N messages (20,000): a ring-jog turn
// every millisecond and, every tenth, a channel-fader pair alternating
// between 0.40 and 0.42 (each one picked up); the app ticks every 33 ms.
// Prints the main thread's CPU per message without the ticks, the hub's
// steady tick with the device connected, then, last, the 99th percentile
// from a fader pair's stamp to deck A's `changed` (targets: ≤ 20 µs, ≤ 4 ms).
#include "BenchCommand.h"
#include "HeadlessAppModel.h"

#include "Core/HostClock.h"
#include "Core/MainQueue.h"
#include "Midi/EventList.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <thread>
#include <vector>

namespace {
namespace MidiBench {

using namespace qf;

const std::string kDevice = "DDJ-SB2 MIDI 1";

std::shared_ptr<const DecodedTrack> toneTrack(double hz) {
    const double rate = 44100;
    std::vector<float> s(std::size_t(120 * rate));
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = 0.3f * float(std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return DecodedTrack::copyOf(s, s, rate);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// Fader position p as the device's MSB and LSB.
std::pair<std::uint8_t, std::uint8_t> faderBytes(double p) {
    const int raw = int(std::lround(p * 16383));
    return {std::uint8_t(raw >> 7), std::uint8_t(raw & 0x7F)};
}

int runMidi(const std::vector<std::string>& args) {
    long messages = 20'000;
    bool alsa = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--alsa") alsa = true;
        if (args[i] == "--messages" && i + 1 < args.size()) messages = std::strtol(args[i + 1].c_str(), nullptr, 10);
    }
    if (messages < 100) {
        std::fprintf(stderr, "midi: --messages needs at least 100\n");
        return 2;
    }
    if (alsa) {
        if (!QFile::exists(QStringLiteral("/dev/snd/seq")))
            std::fprintf(stderr, "midi: this kernel has no ALSA sequencer (/dev/snd/seq); run without --alsa\n");
        else
            std::fprintf(stderr, "midi: the run over the ALSA sequencer is not built yet; run without --alsa\n");
        return 1;
    }

    bench::HeadlessAppModel headless;
    AppModel& model = headless.model;
    ControllerManager& hub = model.controllers();
    if (!hub.isStarted()) {
        std::fprintf(stderr, "midi: the controllers did not start: %s\n", hub.errorMessage().value_or("").c_str());
        return 1;
    }
    for (int i = 0; i < 2; ++i) {
        DeckViewModel& d = model.deck(i);
        d.deck->load(toneTrack(i ? 330 : 220));
        LibraryTrack t;
        t.id = i + 1;
        t.path = "/bench/deck" + std::to_string(i) + ".wav";
        t.bpm = 120;
        t.gridAnchor = 0.0;
        d.track = t;
        d.duration = 120;
    }
    model.deckA().play();

    headless.midi->addDestination(kDevice);
    headless.midi->addSource(kDevice, 0x2001);
    for (int i = 0; i < 500 && !hub.connectedDevice(); ++i) {
        headless.app.processEvents();
        QThread::usleep(2000);
    }
    if (!hub.connectedDevice()) {
        std::fprintf(stderr, "midi: the DDJ-SB2 was not found\n");
        return 1;
    }
    model.tickOnce();

    // Deck A's volume changes at its `changed`: the latency of the newest pair.
    std::atomic<std::uint64_t> lastPairStamp{0};
    std::vector<double> latencyMs;
    latencyMs.reserve(std::size_t(messages / 20 + 1));
    double seenVolume = model.deckA().volume();
    QObject::connect(&model.deckA(), &ObservableObject::changed, [&] {
        const double v = model.deckA().volume();
        if (v == seenVolume) return;
        seenVolume = v;
        latencyMs.push_back(HostClock::toSeconds(HostClock::now() - lastPairStamp.load()) * 1000);
    });

    std::atomic<bool> done{false};
    std::thread feeder([&] {
        long sent = 0;
        int step = 0;
        bool high = false;
        auto next = HostClock::now();
        while (sent < messages) {
            if (step % 10 == 9 && sent + 2 <= messages) {
                high = !high;
                const auto [msb, lsb] = faderBytes(high ? 0.42 : 0.40);
                const std::uint32_t pair[] = {midi::channelVoiceWord(0xB0, 19, msb), midi::channelVoiceWord(0xB0, 51, lsb)};
                const auto stamp = HostClock::now();
                lastPairStamp.store(stamp);
                headless.midi->inject(kDevice, pair, stamp);
                sent += 2;
            } else {
                const std::uint32_t turn[] = {midi::channelVoiceWord(0xB0, 33, 66)};
                headless.midi->inject(kDevice, turn, HostClock::now());
                sent += 1;
            }
            ++step;
            next += 1'000'000;
            const auto now = HostClock::now();
            if (next > now) std::this_thread::sleep_for(std::chrono::nanoseconds(next - now));
        }
        done = true;
    });

    // The main thread sleeps in its event loop between the port's tasks and
    // the 33 ms ticks, as in the app.
    double tickCpu = 0;
    const double cpu0 = bench::threadCpuSeconds();
    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double t0 = bench::threadCpuSeconds();
        model.tickOnce();
        tickCpu += bench::threadCpuSeconds() - t0;
        if (done) loop.quit();
    });
    ticker.start(33);
    loop.exec();
    ticker.stop();
    feeder.join();
    headless.midi->flush();
    headless.app.processEvents();
    const double mainCpu = bench::threadCpuSeconds() - cpu0 - tickCpu;

    std::vector<double> tickUs;
    for (int i = 0; i < 1000; ++i) {
        const double t0 = bench::threadCpuSeconds();
        hub.tick();
        tickUs.push_back((bench::threadCpuSeconds() - t0) * 1e6);
    }

    std::printf("midi_messages=%s\n", bench::number(double(messages), 0).c_str());
    std::printf("midi_fader_changes=%s\n", bench::number(double(latencyMs.size()), 0).c_str());
    std::printf("midi_main_us_per_message=%s\n", bench::number(mainCpu * 1e6 / double(messages), 3).c_str());
    std::printf("midi_tick_us=%s\n", bench::number(percentile(tickUs, 0.5), 3).c_str());
    std::printf("midi_latency_ms_p99=%s\n", bench::number(percentile(latencyMs, 0.99), 3).c_str());
    return 0;
}

} // namespace MidiBench
} // namespace

QF_BENCH_COMMAND("midi", "midi [--messages N] [--alsa]: the controller hub under a DDJ-SB2's jog and fader load",
                 MidiBench::runMidi);
