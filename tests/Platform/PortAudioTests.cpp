// The system device list and the PortAudio output, against a JACK server
// with the dummy driver (skipped where none runs).
#include "AudioTestSupport.h"
#include "JackTestServer.h"

#include "Audio/MixerNode.h"
#include "Audio/OutputNode.h"
#include "Audio/PortAudioOutput.h"
#include "Audio/SystemDevices.h"
#include "Core/MainQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>

using namespace qf::audio;
using qf::test::waitFor;

namespace {

// Returns a copy, so the result outlives a list passed as a temporary. An unknown uid gives an
// empty optional.
std::optional<OutputDevice> byUid(const std::vector<OutputDevice>& list, const std::string& uid) {
    for (const auto& d : list)
        if (d.uid == uid) return d;
    return std::nullopt;
}

// A backend on JACK's system ports (the test has checked a server runs).
std::unique_ptr<PortAudioOutputBackend> jackBackend() {
    const auto jack = byUid(SystemDeviceCatalog::instance().outputDevices(), SystemDeviceCatalog::kJackUID);
    EXPECT_TRUE(jack);
    auto backend = std::make_unique<PortAudioOutputBackend>();
    // Without a JACK device the expectation above has already failed the test, and the backend is
    // returned with no device chosen.
    if (jack) EXPECT_EQ(backend->setCurrentDevice(jack->id), 0);
    return backend;
}

// Keeps the main queue's watchdog ticking while the test waits in real time.
bool pumpMainUntil(const std::function<bool()>& done, double seconds) {
    return waitFor(
        [&] {
            // Moves the main queue's own time on by 0.05 s at each poll, so its timers fire from
            // this thread while the wait itself runs in real time.
            qf::MainQueue::advance(0.05);
            return done();
        },
        seconds);
}

// A source of 0.25 on every channel into a mixer the test taps.
struct Graph {
    explicit Graph(Engine& e) : engine(e) {
        engine.attach(source);
        engine.attach(mixer);
        EXPECT_TRUE(engine.connect(*source, 0, *mixer, 0, std::nullopt));
        EXPECT_TRUE(engine.connect(*mixer, 0, *engine.outputNode(), 0, std::nullopt));
        // The test thread reads these results while blocks arrive, hence the atomics. The peak is
        // stored before the count is raised, so whoever sees a block counted also sees a measured
        // peak. The tap holds this graph's address: the graph must stay in place while the engine
        // runs.
        engine.installTap(*mixer, 0, 1024, [this](const PCMBuffer& b, std::uint64_t) {
            float peak = 0;
            for (std::uint32_t i = 0; i < b.frameLength(); ++i) peak = std::max(peak, std::fabs(b.channel(0)[i]));
            lastPeak.store(peak);
            blocks.fetch_add(1);
        });
    }
    Engine& engine;
    std::shared_ptr<SourceNode> source = test::dcSource({0.25f});
    std::shared_ptr<MixerNode> mixer = std::make_shared<MixerNode>();
    std::atomic<int> blocks{0};
    std::atomic<float> lastPeak{0};
};

} // namespace

TEST(SystemDevices, TheNullOutputIsListedOnlyWithoutARealOne) {
    auto& catalog = SystemDeviceCatalog::instance();
    const auto list = catalog.outputDevices();
    ASSERT_FALSE(list.empty()) << "the null output stands in when nothing else exists";
    const bool hasNull = byUid(list, SystemDeviceCatalog::kNullUID).has_value();
    const bool hasReal = std::any_of(list.begin(), list.end(),
                                     [](const OutputDevice& d) { return d.uid != SystemDeviceCatalog::kNullUID; });
    // Exactly one of the two must hold. The empty list is ruled out above, so this fails when the
    // null output stands beside a real one.
    EXPECT_NE(hasNull, hasReal);
    for (const auto& d : list) {
        EXPECT_GE(d.outputChannels, 1) << d.uid;
        EXPECT_FALSE(d.name.empty()) << d.uid;
    }
    ASSERT_TRUE(catalog.defaultOutputID());
    EXPECT_TRUE(catalog.device(*catalog.defaultOutputID()));
}

TEST(SystemDevices, ListsJackSystemPortsWithIdsStableForTheRun) {
    QF_SKIP_WITHOUT_JACK();
    auto& catalog = SystemDeviceCatalog::instance();
    // The port count comes from the server itself, so the test holds for a server with any number
    // of ports.
    const auto server = SystemDeviceCatalog::probeJack();
    const auto first = catalog.outputDevices();
    const auto jack = byUid(first, SystemDeviceCatalog::kJackUID);
    ASSERT_TRUE(jack);
    EXPECT_EQ(jack->outputChannels, server->playbackPorts);
    EXPECT_EQ(jack->name, SystemDeviceCatalog::kJackName);
    EXPECT_FALSE(byUid(first, SystemDeviceCatalog::kNullUID)) << "a real output exists";
    const auto second = catalog.outputDevices();
    // Equal lists mean equal ids: one picked from the first list still names the same device after
    // the second call.
    EXPECT_EQ(first, second) << "same devices, same ids";
    EXPECT_EQ(catalog.outputChannels(jack->id), server->playbackPorts);
    EXPECT_EQ(catalog.outputChannels(0xFFFFu), 0);
}

TEST(PortAudioOutput, RefusesBufferSizesOutOfRangeAndUnknownDevices) {
    PortAudioOutputBackend backend;
    // 8 and 8192 fall outside the accepted range and 512 inside it. The exact limits are not
    // pinned down here.
    EXPECT_EQ(backend.setBufferFrameSize(8), PortAudioOutputBackend::kBadParameter);
    EXPECT_EQ(backend.setBufferFrameSize(8192), PortAudioOutputBackend::kBadParameter);
    EXPECT_EQ(backend.setBufferFrameSize(512), 0);
    EXPECT_NE(backend.setCurrentDevice(0xFFFFu), 0);
    // A refused device must not replace the current one, which is still the system default.
    EXPECT_EQ(backend.currentDevice(), SystemDeviceCatalog::instance().defaultOutputID());
}

TEST(PortAudioOutput, PlaysThroughTheJackSystemPorts) {
    QF_SKIP_WITHOUT_JACK();
    auto& catalog = SystemDeviceCatalog::instance();
    const auto jack = byUid(catalog.outputDevices(), SystemDeviceCatalog::kJackUID);
    ASSERT_TRUE(jack);
    auto owned = std::make_unique<PortAudioOutputBackend>();
    // The engine takes the backend over below, so a plain pointer is kept to query it. It is good
    // only while the engine lives.
    auto* backend = owned.get();
    ASSERT_EQ(backend->setCurrentDevice(jack->id), 0);
    // These figures depend on how the test server is set up: 48 kHz, four playback ports and a
    // period of 256 frames. Another setup would need other numbers here.
    EXPECT_EQ(backend->deviceFormat(), (Format{48000, 4, true}));
    EXPECT_EQ(backend->bufferFrameSize(), 256u) << "the server's period";
    EXPECT_EQ(backend->name(), SystemDeviceCatalog::kJackName);
    Engine engine(std::move(owned));
    Graph graph(engine);
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(waitFor([&] { return graph.blocks.load() >= 4; }, 5.0)) << "callbacks never came";
    // The source's constant 0.25 must reach the tap unchanged, so the mixer has to work at unity
    // gain by default.
    EXPECT_NEAR(graph.lastPeak.load(), 0.25f, 1e-6);
    EXPECT_TRUE(backend->renderPriority().has_value());
    EXPECT_LT(backend->dropoutCount(), 1000u); // readable; the figure itself is the benchmark's

    // Paused keeps the stream; start resumes it.
    engine.pause();
    // Read after the pause. Asking for more than two further blocks keeps one that was already
    // under way from passing for a resumed stream.
    const int pausedAt = graph.blocks.load();
    EXPECT_FALSE(engine.isRunning());
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(waitFor([&] { return graph.blocks.load() > pausedAt + 2; }, 5.0));
    engine.stop();
}

TEST(PortAudioOutput, ALostServerIsReportedAndTheDefaultTakesOver) {
    QF_SKIP_WITHOUT_JACK();
    // This test kills its server, so it can't use the one the rest of the suite plays through.
    qf::test::PrivateJackServer server;
    if (!server.running()) GTEST_SKIP() << "a private JACK server could not be started here";
    auto& catalog = SystemDeviceCatalog::instance();
    const auto jack = byUid(catalog.outputDevices(), SystemDeviceCatalog::kJackUID);
    ASSERT_TRUE(jack);
    auto owned = std::make_unique<PortAudioOutputBackend>();
    auto* backend = owned.get();
    ASSERT_EQ(backend->setCurrentDevice(jack->id), 0);
    Engine engine(std::move(owned));
    Graph graph(engine);
    int changes = 0;
    engine.addConfigurationChangeObserver([&] { ++changes; });
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(waitFor([&] { return graph.blocks.load() >= 2; }, 5.0));

    server.kill();
    const auto killedAt = std::chrono::steady_clock::now();
    // The two limits tell failures apart: a report after 5 to 10 s fails the check below as a
    // hang, and none within 10 s counts as never reported.
    ASSERT_TRUE(pumpMainUntil([&] { return changes > 0; }, 10.0)) << "the loss was never reported";
    EXPECT_LT(std::chrono::steady_clock::now() - killedAt, std::chrono::seconds(5)) << "the main thread hung";
    // The engine has stopped by itself and does not restart on its own: the start below is what
    // opens the fallback device.
    EXPECT_FALSE(engine.isRunning());
    EXPECT_NE(backend->currentDevice(), jack->id) << "the device has gone: the default takes over";
    ASSERT_TRUE(engine.start()) << "the fallback device plays";
    // The count carries over from the lost device, so only blocks beyond this figure prove that
    // the fallback plays.
    const int before = graph.blocks.load();
    EXPECT_TRUE(waitFor([&] { return graph.blocks.load() > before; }, 5.0));
    engine.stop();
}

// PortAudio's Pa_Terminate closes its JACK client, which libjack2 can
// deadlock on: streams and backends come and go on one initialisation.
TEST(PortAudioOutput, StreamsAndBackendsComeAndGoOnOneInitialisation) {
    QF_SKIP_WITHOUT_JACK();
    std::optional<std::uint64_t> first;
    // Each round builds and destroys an engine with its backend, and starts and stops the stream
    // twice within it.
    for (int round = 0; round < 3; ++round) {
        Engine engine(jackBackend());
        Graph graph(engine);
        for (int start = 1; start <= 2; ++start) {
            ASSERT_TRUE(engine.start()) << round;
            // Blocks add up over both starts of one graph, so the goal is 2 after the first and 4
            // after the second.
            ASSERT_TRUE(waitFor([&] { return graph.blocks.load() >= 2 * start; }, 5.0)) << round;
            engine.stop(); // closes the stream
        }
        // Taken after the first round, whose start may itself have initialised PortAudio. The
        // later rounds must add nothing to it.
        if (!first) first = PortAudioOutputBackend::initialisationCount();
    }
    EXPECT_EQ(PortAudioOutputBackend::initialisationCount(), *first);
}

// A server named after PortAudio joined another is joined afresh: the
// stream plays there, and that server's loss is this stream's.
TEST(PortAudioOutput, AServerNamedLaterIsJoinedAfresh) {
    QF_SKIP_WITHOUT_JACK();
    Engine engine(jackBackend());
    Graph graph(engine);
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(waitFor([&] { return graph.blocks.load() >= 2; }, 5.0)) << "the suite's server plays";
    engine.stop();

    // Created only after the engine has played on the suite's server, so the next start has to
    // notice the change.
    qf::test::PrivateJackServer server;
    if (!server.running()) GTEST_SKIP() << "a private JACK server could not be started here";
    // Read before the restart, so that joining the new server must add exactly one initialisation.
    const auto joined = PortAudioOutputBackend::initialisationCount();
    ASSERT_TRUE(engine.start());
    EXPECT_EQ(PortAudioOutputBackend::initialisationCount(), joined + 1);
    const int at = graph.blocks.load();
    ASSERT_TRUE(waitFor([&] { return graph.blocks.load() >= at + 2; }, 5.0)) << "the private server plays";
    int losses = 0;
    engine.addConfigurationChangeObserver([&] { ++losses; });
    // Only the private server dies. A stream still on the suite's server would play on, and no
    // loss would be reported.
    server.kill();
    EXPECT_TRUE(pumpMainUntil([&] { return losses > 0; }, 10.0)) << "the stream was not on the private server";
    engine.stop();
}
