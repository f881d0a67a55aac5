// A queue played out, heard: the app model on the real engine and decoder,
// the null output pumped by hand in 256-frame blocks on one manual clock
// (host time and uptime), the driver fired for every 8 ms of audio and the
// polls and tick for every 33 ms. Seven generated tracks at 124 and 128 BPM
// with exact stored grids; six transitions, one of each style.
#include "AppTestSupport.h"
#include "AutomixAccess.h"
#include "AutomixScenario.h"
#include "../Platform/MediaFixtures.h"

#include "Analysis/TrackAnalysis.h"
#include "AudioEngine/DJEngine.h"
#include "Audio/NullOutput.h"
#include "Core/HostClock.h"
#include "Core/Log.h"
#include "Tasks/Clock.h"
#include "ZentropeUI/Models/AutomixController.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cmath>
#include <numbers>
#include <optional>

using namespace qf;
using namespace qf::test;

namespace {

constexpr int kRate = 48000;
constexpr std::uint32_t kBlock = 256;
constexpr double kSeconds = 48;
constexpr double kAnchor = 0.25;

struct Fixture {
    double bpm;
    double click; // Hz
    std::array<double, 3> chord;
};
constexpr Fixture kT124{124, 1500, {220, 330, 660}};
constexpr Fixture kT128{128, 4000, {293.66, 587.33, 880}};

// Beats at the anchor plus whole periods: a 5 ms burst with a 0.5 ms rise,
// 0.6 on downbeats and 0.4 elsewhere, over a chord of three partials at 0.08.
PcmData fixtureAudio(const Fixture& f) {
    PcmData d{2, kRate, 16, {}};
    const auto frames = std::int64_t(kSeconds * kRate);
    d.samples.resize(std::size_t(frames * 2));
    const double period = 60 / f.bpm, full = double((1 << 15) - 1);
    for (std::int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        double v = 0;
        for (double hz : f.chord) v += 0.08 * std::sin(2 * std::numbers::pi * hz * t);
        const double k = std::floor((t - kAnchor) / period);
        if (k >= 0) {
            const double since = t - (kAnchor + k * period);
            if (since < 0.005) {
                const double peak = std::int64_t(k) % 4 == 0 ? 0.6 : 0.4;
                v += peak * std::min(1.0, since / 0.0005) * std::sin(2 * std::numbers::pi * f.click * since);
            }
        }
        d.samples[std::size_t(2 * i)] = d.samples[std::size_t(2 * i + 1)] = std::int32_t(std::lround(v * full));
    }
    return d;
}

std::atomic<std::uint64_t> hostNow{1'000'000'000};
std::uint64_t manualHost() { return hostNow.load(std::memory_order_relaxed); }

// The amplitude of a sine at `hz` in x around `centre`, by a flat-top
// windowed DFT of 8192 samples.
double partialLevel(const std::vector<float>& x, std::size_t centre, double hz) {
    constexpr std::size_t n = 8192;
    if (centre < n / 2 || centre + n / 2 > x.size()) return -1;
    constexpr double a[] = {0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368};
    double re = 0, im = 0, sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double ph = 2 * std::numbers::pi * double(i) / double(n - 1);
        const double w = a[0] - a[1] * std::cos(ph) + a[2] * std::cos(2 * ph) - a[3] * std::cos(3 * ph) + a[4] * std::cos(4 * ph);
        const double s = double(x[centre - n / 2 + i]) * w;
        const double arg = 2 * std::numbers::pi * hz * double(i) / kRate;
        re += s * std::cos(arg);
        im -= s * std::sin(arg);
        sum += w;
    }
    return 2 * std::hypot(re, im) / sum;
}

// A third-octave band-pass (peak gain 1) at `hz` over x[from, to).
std::vector<float> band(const std::vector<float>& x, std::size_t from, std::size_t to, double hz) {
    const double w0 = 2 * std::numbers::pi * hz / kRate;
    const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2 * (1.0 / 3) * w0 / std::sin(w0));
    const double a0 = 1 + alpha, b0 = alpha / a0, b2 = -alpha / a0, a1 = -2 * std::cos(w0) / a0, a2 = (1 - alpha) / a0;
    std::vector<float> y(to - from);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double v = b0 * x[i] + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x[i], y2 = y1, y1 = v;
        y[i - from] = float(v);
    }
    return y;
}

// The onset of the click near sample `around` of a band: the first sample
// within ±20 ms reaching half the window's peak (returned in `peak`); none
// below `floor`.
std::optional<double> onset(const std::vector<float>& y, std::size_t around, double floor, float* peakOut = nullptr) {
    const std::size_t reach = kRate / 50;
    if (around < reach || around + reach > y.size()) return std::nullopt;
    float peak = 0;
    for (std::size_t i = around - reach; i < around + reach; ++i) peak = std::max(peak, std::abs(y[i]));
    if (peakOut) *peakOut = peak;
    if (peak < floor) return std::nullopt;
    for (std::size_t i = around - reach; i < around + reach; ++i)
        if (std::abs(y[i]) >= peak / 2) return double(i);
    return std::nullopt;
}

double dB(double v) { return 20 * std::log10(std::max(v, 1e-12)); }

// One transition as the run saw it.
struct Transition {
    int from = 0;                // outgoing deck
    AutomixPlan plan;
    double outgoingBPM = 0;      // of the outgoing track
    bool outgoingStoppedAtEnd = false;
    double outgoingEndTime = 0;  // its position when the transition ended
    std::size_t beginFrame = 0;  // of the master, when the transition began
    std::size_t handOverFrame = 0;
    int to = 0;
    double incomingRate = 1;     // at the hand-over
    double outgoingRate = 1;
    double incomingTrimDb = 0;
};

// What each block rendered with: its start, and each deck's position and
// channel gain then.
struct BlockRecord {
    double time;
    std::array<double, 2> position;
    std::array<float, 2> gain;
};

struct QueueRun {
    ManualUptime uptime{1000};
    TempDir music{"qf-automix-queue"};
    AppHarness h{AppHarness::Options{2, false, std::nullopt}};
    AppModel* app = nullptr;
    ManualTickSource driverSource;
    log::TestSink logs;
    std::vector<float> left;  // the master's left channel, every frame
    std::uint64_t frames = 0; // pumped
    double nextTick = 0.033;
    double nextDrive = 0.008;
    std::vector<Transition> transitions;
    std::vector<BlockRecord> blocks;
    std::vector<AutomixStyle> styles{AutomixStyle::fade, AutomixStyle::bassSwap, AutomixStyle::filter,
                                     AutomixStyle::cut, AutomixStyle::echoOut};

    QueueRun() {
        hostNow.store(1'000'000'000, std::memory_order_relaxed);
        HostClock::setSourceForTesting(&manualHost);
    }
    ~QueueRun() { HostClock::setSourceForTesting(nullptr); }

    double now() const { return double(frames) / kRate; }
    AutomixController& automix() { return app->automix(); }

    LibraryTrack import(const Fixture& f, const std::string& name) {
        const auto path = music.path() / name;
        writeWav(path, fixtureAudio(f));
        auto& library = app->library();
        // The row and its analysis are stored before the model sees them, so
        // the library never queues an analysis of its own that would replace them.
        ImportedMetadata meta;
        meta.title = name;
        meta.duration = kSeconds;
        auto row = library.repository().insert(path.string(), meta, dateFromSecondsSince1970(1'700'000'000));
        EXPECT_TRUE(row.has_value());
        if (!row) return {};
        const LibraryTrack t = *row;
        const TrackAnalysis analysis(kSeconds, BeatGrid(f.bpm, kAnchor, 4), 1, std::nullopt, 0, 5, std::nullopt);
        EXPECT_TRUE(library.repository().saveAnalysis(analysis, t.id).has_value());
        library.reload();
        auto stored = library.repository().track(t.id);
        EXPECT_TRUE(stored && *stored);
        return stored && *stored ? **stored : t;
    }

    // Audio waits while a deck loads or lacks its waveform or loudness.
    void waitForDecks() {
        for (int i = 0; i < 2; ++i) {
            DeckViewModel& d = app->deck(i);
            const auto ready = [&] {
                return !d.isLoading() && (!d.track() || (d.waveform() && !d.isAnalyzingWaveform() && d.loudness));
            };
            if (!ready()) ASSERT_TRUE(pumpUntil(ready)) << "deck " << i;
        }
    }

    void block() {
        waitForDecks();
        if (!driverSource.isRunning()) nextDrive = now() + 0.008;
        BlockRecord rec{now(), {}, {}};
        for (int i = 0; i < 2; ++i) {
            rec.position[std::size_t(i)] = app->deck(i).currentTime();
            rec.gain[std::size_t(i)] = app->engine().decks().at(std::size_t(i))->channelMixer()->outputVolume();
        }
        blocks.push_back(rec);
        h.output->pump(kBlock, manualHost());
        frames += kBlock;
        hostNow.store(1'000'000'000 + HostClock::fromSeconds(now()), std::memory_order_relaxed);
        uptime.advance(double(kBlock) / kRate);
        const float* out = h.output->captured(0);
        left.insert(left.end(), out, out + h.output->capturedFrames());
        h.output->clearCapture();
        while (driverSource.isRunning() && now() >= nextDrive) {
            driverSource.tick();
            nextDrive += 0.008;
        }
        while (now() >= nextTick) {
            for (const auto& d : app->decks()) d->pollOnce();
            tickOnce();
            nextTick += 0.033;
        }
    }

    void tickOnce() {
        using Status = AutomixController::Status;
        const Status before = automix().status();
        const int outgoing = automix().currentDeck().value_or(0);
        app->tickOnce();
        const Status after = automix().status();
        if (before != Status::mixing && after == Status::mixing) {
            Transition t;
            t.from = outgoing;
            t.beginFrame = left.size();
            t.plan = AutomixAccess::mixPlan(automix()).value_or(AutomixPlan{});
            t.outgoingBPM = app->deck(outgoing).track() ? app->deck(outgoing).track()->bpm.value_or(0) : 0;
            transitions.push_back(t);
        }
        if (before == Status::mixing && after != Status::mixing && !transitions.empty()) {
            Transition& t = transitions.back();
            DeckViewModel& out = app->deck(t.from);
            t.outgoingStoppedAtEnd = !out.isPlaying();
            t.outgoingEndTime = out.currentTime();
            t.handOverFrame = left.size();
            t.to = automix().currentDeck().value_or(-1);
            t.outgoingRate = 1 + out.tempoPercent() / 100;
            if (t.to >= 0) {
                t.incomingRate = 1 + app->deck(t.to).tempoPercent() / 100;
                t.incomingTrimDb = app->deck(t.to).trim() * 12;
            }
            if (after == Status::playing && !styles.empty()) {
                auto s = automix().settings();
                s.style = styles.front();
                styles.erase(styles.begin());
                automix().settings = s;
            }
        }
    }
};

} // namespace

// Disabled: passes alone and in most parallel runs with identical figures,
// but in about one process in three under 8-way load the run diverges from
// its first transition (auto picks Bass Swap, or a library insert fails), so
// it is not yet reliable. Run it with --gtest_also_run_disabled_tests.
TEST(AutomixQueueSound, DISABLED_SevenTracksPlayOutThroughSixTransitionsOfEveryStyle) {
    QueueRun r;
    r.app = &r.h.build();
    r.h.output->setCaptureCapacity(kBlock);
    r.automix().makeDriver = [&r] { return std::make_unique<ForwardingTickSource>(r.driverSource); };
    AppModel& app = *r.app;
    const LibraryTrack t124 = r.import(kT124, "t124.wav");
    const LibraryTrack t128 = r.import(kT128, "t128.wav");
    ASSERT_TRUE(t124.bpm && t128.bpm);
    // Nothing of the library's own analysis may land during the run.
    ASSERT_TRUE(pumpUntil([&] {
        return !app.library().analysisProgress() && !app.library().isAnalyzing(t124.id) &&
               !app.library().isAnalyzing(t128.id);
    }));
    const std::vector<LibraryTrack> queue{t124, t128, t124, t128, t124, t128, t124};
    app.activeDeckIndex = 0;
    r.automix().add(queue);
    const auto seventh = r.automix().queue().back().id;
    r.automix().start();

    double lastPlaying = 0; // audio time the last track was last heard playing
    while (r.automix().isOn() && r.now() < 400) {
        r.block();
        if (HasFatalFailure()) return;
        if (r.transitions.size() == 6 && app.deck(r.automix().currentDeck().value_or(0)).isPlaying()) lastPlaying = r.now();
    }
    ASSERT_FALSE(r.automix().isOn()) << "still on at " << r.now() << " s";

    // The run: six synced, pre-rolled transitions in the styles asked for.
    const std::vector<std::string> expectedLines{
        "Automix: Filter Sweep over 8 bars, sync true, pre-rolled true",
        "Automix: Smooth Fade over 8 bars, sync true, pre-rolled true",
        "Automix: Bass Swap over 8 bars, sync true, pre-rolled true",
        "Automix: Filter Sweep over 8 bars, sync true, pre-rolled true",
        "Automix: Power Cut over 1 bars, sync true, pre-rolled true",
        "Automix: Echo Out over 2 bars, sync true, pre-rolled true",
    };
    std::vector<std::string> lines;
    for (const auto& l : r.logs.lines())
        if (l.category == "Automix" && l.message.starts_with("Automix: ")) lines.push_back(l.message);
    EXPECT_EQ(lines, expectedLines);

    ASSERT_EQ(r.transitions.size(), 6u) << r.automix().message().value_or("").toStdString() << " first mixOut "
                                        << (r.transitions.empty() ? -1.0 : r.transitions[0].plan.mixOut);
    // Out of T124 the blends start at beat 64 (31.2177 s), Power Cut at beat
    // 80 (38.9597 s); out of T128 at 30.25 s, Echo Out at 37.75 s. Every mix-in is 0.25 s.
    const std::array<double, 6> mixOuts{31.2177, 30.25, 31.2177, 30.25, 38.9597, 37.75};
    for (std::size_t i = 0; i < 6; ++i) {
        const Transition& t = r.transitions[i];
        SCOPED_TRACE("transition " + std::to_string(i + 1));
        EXPECT_EQ(t.from, int(i % 2)) << "odd ones out of A, even ones out of B";
        ASSERT_EQ(t.to, 1 - int(i % 2));
        EXPECT_NEAR(t.plan.mixOut, mixOuts[i], 1e-4);
        EXPECT_NEAR(t.plan.mixIn, 0.25, 1e-6);
        EXPECT_TRUE(t.plan.sync);
        // The outgoing deck paused within one tick of the transition's end.
        const double end = t.plan.mixOut + t.plan.beats() * 60 / t.outgoingBPM;
        EXPECT_TRUE(t.outgoingStoppedAtEnd);
        EXPECT_GE(t.outgoingEndTime, end - 1e-3);
        EXPECT_LE(t.outgoingEndTime, end + (0.033 + double(kBlock) / kRate) * t.outgoingRate + 1e-3);
    }

    // The end.
    EXPECT_EQ(r.automix().message(), std::optional<QString>(QString::fromUtf8("Automix finished — the queue is empty.")));
    EXPECT_EQ(r.automix().status(), AutomixController::Status::off);
    const auto& history = r.automix().history();
    ASSERT_EQ(history.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(history[i].id, queue[i].id) << i;
    ASSERT_TRUE(r.automix().current());
    EXPECT_EQ(r.automix().current()->id, seventh);
    EXPECT_FALSE(app.automixCurve());
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(app.deck(i).syncEnabled()) << i;

    // 0.1 s after every hand-over only the incoming track is heard, at its
    // channel's and the master's gain and its loudness trim.
    for (std::size_t i = 0; i < 6; ++i) {
        const Transition& t = r.transitions[i];
        SCOPED_TRACE("hand-over " + std::to_string(i + 1));
        const Fixture& in = i % 2 == 0 ? kT128 : kT124;
        const Fixture& out = i % 2 == 0 ? kT124 : kT128;
        const std::size_t at = t.handOverFrame + std::size_t(0.1 * kRate);
        const double expected = 0.08 * std::pow(0.85, 4) * std::pow(10, t.incomingTrimDb / 20);
        const double level = partialLevel(r.left, at, in.chord[2] * t.incomingRate);
        std::printf("hand-over %zu: %.2f dBFS, expected %.2f\n", i + 1, dB(level), dB(expected));
        EXPECT_NEAR(dB(level), dB(expected), 1.0);
        EXPECT_LT(dB(partialLevel(r.left, at, out.chord[2] * t.outgoingRate)), -60);
    }

    // Power Cut and Echo Out: the incoming channel reaches its full gain
    // within one tick and one block (38.3 ms) of the planned switch beat.
    for (std::size_t i : {4u, 5u}) {
        const Transition& t = r.transitions[i];
        SCOPED_TRACE("cut " + std::to_string(i + 1));
        const auto out = std::size_t(t.from), in = std::size_t(t.to);
        const double switchAt = t.plan.mixOut + t.plan.beats() * 60 / t.outgoingBPM;
        const auto handOver = double(t.handOverFrame) / kRate;
        // The full gain: what the incoming channel has 0.1 s after the hand-over.
        float full = 0;
        double switchTime = -1, fullTime = -1;
        for (const auto& b : r.blocks)
            if (b.time >= handOver + 0.1) {
                full = b.gain[in];
                break;
            }
        for (std::size_t k = 1; k < r.blocks.size(); ++k) {
            const auto& b = r.blocks[k];
            if (b.time < double(t.beginFrame) / kRate) continue;
            if (b.time > handOver + 0.1) break;
            if (switchTime < 0 && b.position[out] >= switchAt && r.blocks[k - 1].position[out] < switchAt)
                switchTime = b.time - (b.position[out] - switchAt) / t.outgoingRate;
        }
        ASSERT_GT(switchTime, 0);
        ASSERT_GT(full, 0.5f);
        for (const auto& b : r.blocks)
            if (b.time >= switchTime - 0.5 && b.gain[in] >= full - 1e-6f) {
                fullTime = b.time;
                break;
            }
        const double lateness = fullTime - switchTime;
        std::printf("%s: incoming full gain %.1f ms after the switch beat\n", i == 4 ? "Power Cut" : "Echo Out",
                    lateness * 1000);
        EXPECT_GE(lateness, 0.0);
        EXPECT_LE(lateness, 0.0383);
    }

    // Blends: wherever both clicks are heard at −40 dBFS or more (and each
    // well above the other's leak into its band), the
    // incoming one starts within ±2 ms of the outgoing one; on at least 12
    // beats a transition. Each band's delay is measured on its source.
    const auto detectorDelay = [](const Fixture& f) {
        const PcmData d = fixtureAudio(f);
        std::vector<float> x(std::size_t(4 * kRate));
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = float(d.samples[2 * i]) / float((1 << 15) - 1);
        const auto y = band(x, 0, x.size(), f.click);
        const double beat = (kAnchor + 4 * 60 / f.bpm) * kRate; // a downbeat
        return onset(y, std::size_t(beat), 0.1).value_or(-1e9) - beat;
    };
    const std::array<double, 2> delays{detectorDelay(kT124), detectorDelay(kT128)};
    for (std::size_t i = 0; i < 4; ++i) {
        const Transition& t = r.transitions[i];
        SCOPED_TRACE("blend " + std::to_string(i + 1));
        const Fixture& out = i % 2 == 0 ? kT124 : kT128;
        const Fixture& in = i % 2 == 0 ? kT128 : kT124;
        const double outDelay = delays[i % 2], inDelay = delays[1 - i % 2];
        const std::size_t start = t.beginFrame - std::size_t(kRate);
        const auto outBand = band(r.left, start, t.handOverFrame, out.click);
        const auto inBand = band(r.left, start, t.handOverFrame, in.click);
        int heard = 0;
        double worst = 0;
        const double period = 60 / out.bpm;
        for (std::int64_t k = 0; k < 120; ++k) {
            // Where the outgoing playhead reaches its beat k, from the block records.
            const double beat = kAnchor + double(k) * period;
            if (beat < t.plan.mixOut) continue;
            std::optional<double> at;
            for (std::size_t b = 1; b < r.blocks.size(); ++b) {
                const auto& prev = r.blocks[b - 1];
                const auto& next = r.blocks[b];
                if (prev.time < double(t.beginFrame) / kRate) continue;
                if (next.time > double(t.handOverFrame) / kRate) break;
                const double p0 = prev.position[std::size_t(t.from)], p1 = next.position[std::size_t(t.from)];
                if (p0 <= beat && p1 > beat) {
                    at = prev.time + (beat - p0) / (p1 - p0) * (next.time - prev.time);
                    break;
                }
            }
            if (!at) continue;
            const auto sample = std::size_t(*at * kRate) - start;
            // Each click leaks into the other's band some 18 dB down: a
            // band counts as heard only well above the other's leak.
            float po = 0, pn = 0;
            const auto o = onset(outBand, sample, 0.01, &po), n = onset(inBand, sample, 0.01, &pn);
            if (!o || !n || pn < 0.2f * po || po < 0.2f * pn) continue;
            const double gap = ((*n - inDelay) - (*o - outDelay)) / kRate;
            worst = std::max(worst, std::abs(gap));
            EXPECT_LE(std::abs(gap), 0.002) << "beat " << k << " at " << *at << " s";
            ++heard;
        }
        std::printf("blend %zu: %d beats heard together, worst %.2f ms apart\n", i + 1, heard, worst * 1000);
        EXPECT_GE(heard, 12);
    }

    // No gap: from 0.25 s to the end of the seventh track no 50 ms span in
    // which every 10 ms window is below −60 dBFS (windows 1 ms apart).
    ASSERT_GT(lastPlaying, 0);
    const std::size_t from = std::size_t(0.25 * kRate), to = std::size_t(lastPlaying * kRate) - kBlock;
    std::vector<double> energy(r.left.size() + 1, 0);
    for (std::size_t i = 0; i < r.left.size(); ++i) energy[i + 1] = energy[i] + double(r.left[i]) * r.left[i];
    constexpr std::size_t window = kRate / 100, hop = kRate / 1000;
    const double quiet = std::pow(10, -60.0 / 10) * double(window);
    int quietRun = 0, longest = 0;
    std::size_t longestAt = 0;
    for (std::size_t s = from; s + window <= to; s += hop) {
        quietRun = energy[s + window] - energy[s] < quiet ? quietRun + 1 : 0;
        if (quietRun > longest) longest = quietRun, longestAt = s;
    }
    // 41 windows 1 ms apart span 50 ms.
    EXPECT_LT(longest, 41) << "silent around " << double(longestAt) / kRate << " s";
}
