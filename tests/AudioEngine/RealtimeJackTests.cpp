// The whole engine on a JACK server (dummy driver) for ten seconds of two
// busy decks while four track analyses and a stem separation load the
// machine from background threads: the engine keeps playing on a real-time
// render thread. Dropouts are printed, not asserted: on a shared virtual
// machine a render can outrun its buffer because the host took the core, so
// the figure belongs to `quillfen-bench engine`, not to a pass or fail.
// Skipped where no server runs.
#include "../Platform/JackTestServer.h"
#include "RealtimeTestSupport.h"

#include "Analysis/TrackAnalyzer.h"
#include "Audio/PortAudioOutput.h"
#include "AudioEngine/StemSeparator.h"
#include "Core/MainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <numbers>
#include <thread>
#include <vector>

using namespace qf;

namespace {

// Mono analysis input: clicks at `bpm` over a low tone, at the analysis rate.
std::vector<float> analysisSignal(double seconds, double bpm) {
    const double rate = TrackAnalyzer::analysisSampleRate;
    std::vector<float> s(std::size_t(seconds * rate));
    const auto beat = std::size_t(60.0 / bpm * rate);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = float(0.2 * std::sin(2 * std::numbers::pi * 110 * double(i) / rate) +
                     0.6 * std::exp(-double(i % beat) / (0.01 * rate)));
    return s;
}

std::optional<std::uint32_t> jackDevice() {
    for (const auto& d : audio::SystemDeviceCatalog::instance().outputDevices())
        if (d.uid == audio::SystemDeviceCatalog::kJackUID) return d.id;
    return std::nullopt;
}

} // namespace

TEST(RealtimeOnJack, KeepsPlayingOnARealTimeThreadThroughTenSecondsOfTwoBusyDecksWhileAnalysesAndAStemSeparationRun) {
    QF_SKIP_WITHOUT_JACK();
    const auto jack = jackDevice();
    ASSERT_TRUE(jack);
    auto owned = std::make_unique<audio::PortAudioOutputBackend>();
    audio::PortAudioOutputBackend& backend = *owned;
    auto engine = DJEngine::make(2, std::move(owned));
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->setOutputDevice(*jack));
    test::setUpBusyDecks(*engine);
    ASSERT_TRUE(engine->start());

    // The background load, made before the clock starts.
    const double bpms[4] = {96, 120, 128, 174};
    std::vector<std::vector<float>> trackSignals;
    for (double bpm : bpms) trackSignals.push_back(analysisSignal(60, bpm));
    const auto stemTrack = test::clickTrack(30, 0.5, 440);
    std::atomic<int> analysed{0};
    std::atomic<bool> separated{false};
    std::vector<std::thread> load;
    for (const auto& s : trackSignals)
        load.emplace_back([&s, &analysed] {
            const auto a = TrackAnalyzer::analyze(s, TrackAnalyzer::analysisSampleRate, BPMRange::defaultRange(),
                                                  TempoStyle::automatic);
            (void)a;
            analysed.fetch_add(1);
        });
    load.emplace_back([&] { separated.store(StemSeparator::separate(stemTrack) != nullptr); });

    const std::uint64_t dropoutsBefore = engine->dropoutCount();
    const std::uint64_t overrunsBefore = backend.overrunCount();
    const auto begin = std::chrono::steady_clock::now();
    for (std::uint32_t step = 0; std::chrono::steady_clock::now() - begin < std::chrono::seconds(10); ++step) {
        test::applyChange(*engine, step);
        MainQueue::advance(0.13);
        std::this_thread::sleep_for(std::chrono::milliseconds(130));
    }
    for (auto& t : load) t.join();
    const std::uint64_t dropouts = engine->dropoutCount() - dropoutsBefore;
    const std::uint64_t overruns = backend.overrunCount() - overrunsBefore;
    const auto priority = backend.renderPriority();
    engine->stop();

    EXPECT_EQ(analysed.load(), 4);
    EXPECT_TRUE(separated.load()) << "the stem separation gave nothing";
    EXPECT_TRUE(engine->decks()[0]->isPlaying());
    EXPECT_GT(engine->masterPeak().meteredBuffers(), 0u) << "audio reached the master meter";
    ASSERT_TRUE(priority) << "the render thread never ran";
    std::cout << "JACK dropouts in 10 s: " << dropouts << ", " << overruns << " of them renders longer than their buffer ("
              << dropoutsBefore << " while starting; render thread priority " << *priority << ")\n";
}
