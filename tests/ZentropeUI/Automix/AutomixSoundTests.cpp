// Automix heard: the app model on the real engine and the real decoder, the
// null output pumped by hand (33 ms of audio per tick). The first queued
// track must start from 0 s on the active deck with the crossfader on its
// side.
#include "AppTestSupport.h"
#include "../../Platform/MediaFixtures.h"

#include "Audio/NullOutput.h"
#include "Core/HostClock.h"
#include "Core/Process.h"
#include "Tasks/Clock.h"
#include "ZentropeUI/Automix/AutomixController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace qf;
using namespace qf::test;

namespace {

constexpr int kToneRate = 48000;
constexpr double kSilence = 0.5; // seconds before the tone
constexpr double kTone = 440;

// 10 s of stereo: silence, then a 440 Hz sine at half scale.
PcmData silenceThenTone() {
    PcmData d{2, kToneRate, 16, {}};
    const std::int64_t frames = 10 * kToneRate;
    d.samples.resize(std::size_t(frames * 2));
    const double full = double((1 << 15) - 1);
    for (std::int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / kToneRate;
        const double v = t < kSilence ? 0 : 0.5 * full * std::sin(2 * std::numbers::pi * kTone * (t - kSilence));
        d.samples[std::size_t(2 * i)] = d.samples[std::size_t(2 * i + 1)] = std::int32_t(std::lround(v));
    }
    return d;
}

// Upward zero crossings per second between two sample indices.
double frequency(const float* x, std::size_t from, std::size_t to) {
    int crossings = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return double(crossings - 1) * kToneRate / double(last - first);
}

} // namespace

TEST(AutomixSound, TheFirstTrackIsHeardFromItsStartOnTheActiveDeck) {
    ManualUptime uptime{1000};
    TempDir music("qf-automix-sound");
    const auto path = music.path() / "tone.wav";
    writeWav(path, silenceThenTone());
    AppHarness h(AppHarness::Options{2, false, std::nullopt});
    AppModel& app = h.build();
    h.output->setCaptureCapacity(std::uint32_t(3 * kToneRate));
    const LibraryTrack tone{.id = 1, .path = path.string(), .title = "Tone", .duration = 10, .analysisVersion = 2};

    const auto tick = [&] {
        const auto frames = std::uint32_t(std::lround(0.033 * kToneRate));
        h.output->pump(frames, HostClock::now());
        uptime.advance(double(frames) / kToneRate);
        app.tickOnce();
        for (const auto& d : app.decks()) d->pollOnce();
    };
    app.activeDeckIndex = 1;
    auto& automix = app.automix();
    automix.add({tone});
    automix.start();
    ASSERT_EQ(automix.status(), AutomixController::Status::starting);
    // The decode runs on a pool and lands through the main queue.
    ASSERT_TRUE(pumpUntil([&] { return !app.deckB().isLoading(); }));
    int ticks = 0;
    while (automix.status() == AutomixController::Status::starting && ticks < 100) {
        tick();
        ++ticks;
    }
    ASSERT_EQ(automix.status(), AutomixController::Status::playing) << automix.message().value_or("").toStdString();
    EXPECT_EQ(automix.currentDeck(), 1);
    EXPECT_EQ(app.crossfader(), 1.0);

    h.output->clearCapture();
    while (h.output->capturedFrames() < std::uint32_t(1.7 * kToneRate)) tick();
    for (std::uint32_t channel : {0u, 1u}) {
        const float* out = h.output->captured(channel);
        float loudestEarly = 0;
        for (std::size_t i = 0; i < std::size_t(0.45 * kToneRate); ++i) loudestEarly = std::max(loudestEarly, std::abs(out[i]));
        EXPECT_LT(loudestEarly, 1e-4f) << channel;
        float loudestLate = 0;
        for (std::size_t i = std::size_t(0.55 * kToneRate); i < std::size_t(1.65 * kToneRate); ++i)
            loudestLate = std::max(loudestLate, std::abs(out[i]));
        EXPECT_GT(loudestLate, 0.05f) << channel;
        EXPECT_NEAR(frequency(out, std::size_t(0.55 * kToneRate), std::size_t(1.65 * kToneRate)), kTone, 2.0) << channel;
    }
}
