// The whole engine on a real stream: PortAudio on a JACK server with the
// dummy driver (skipped where none runs).
#include "../Platform/JackTestServer.h"

#include "Audio/PortAudioOutput.h"
#include "AudioEngine/DJEngine.h"
#include "Core/Log.h"
#include "Core/MainQueue.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qf;
using qf::test::waitFor;

namespace {

// Four seconds at 48 kHz, the same plane for left and right. With every sample equal, the peak
// reads as `value` wherever playback has got to.
std::shared_ptr<const DecodedTrack> constantTrack(float value) {
    std::vector<float> plane(48000 * 4, value);
    return DecodedTrack::copyOf(plane, plane, 48000);
}

// Matched by uid because ids belong to the catalog; nullopt when no JACK entry is listed, which
// the caller turns into a failure.
std::optional<std::uint32_t> jackDevice() {
    for (const auto& d : audio::SystemDeviceCatalog::instance().outputDevices())
        if (d.uid == audio::SystemDeviceCatalog::kJackUID) return d.id;
    return std::nullopt;
}

// The meter's held level, waited for in real time.
float meteredLevel(DJEngine& e) {
    float level = 0;
    // Taking the peak also clears it, so the largest value so far is kept across polls. The wait
    // ends above 0.2, just under the 0.25 played; after 5 s the caller's comparison fails on
    // whatever was seen.
    waitFor([&] { return (level = std::max(level, e.takeMasterPeak())) > 0.2f; }, 5.0);
    return level;
}

} // namespace

TEST(DJEngineOnJack, PlaysWithHeadphoneCueThenSurvivesTheServerGoing) {
    QF_SKIP_WITHOUT_JACK();
    qf::test::PrivateJackServer server; // this test kills its server
    if (!server.running()) GTEST_SKIP() << "a private JACK server could not be started here";
    const auto jack = jackDevice();
    ASSERT_TRUE(jack);

    auto e = DJEngine::make(2, std::make_unique<audio::PortAudioOutputBackend>());
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->setOutputDevice(*jack));
    EXPECT_EQ(e->currentOutputDeviceID(), jack);
    EXPECT_EQ(e->outputChannelCount(), 4);
    EXPECT_TRUE(e->isCueAvailable());
    ASSERT_TRUE(e->start());
    EXPECT_EQ(e->statusDescription(), "48 kHz · 256 frames (5.3 ms)");
    e->decks()[0]->load(constantTrack(0.25f));
    e->decks()[0]->play();
    EXPECT_NEAR(meteredLevel(*e), 0.25f, 1e-3) << "audio flows through the graph";

    std::vector<std::optional<std::string>> statuses;
    e->onStatusChange = [&](const std::optional<std::string>& s) { statuses.push_back(s); };
    log::TestSink sink;
    server.kill();
    const auto killedAt = std::chrono::steady_clock::now();
    // Status reports arrive through the main queue, so each poll has to run it; sleeping alone
    // would leave the list empty.
    ASSERT_TRUE(waitFor(
        [&] {
            MainQueue::advance(0.05);
            return !statuses.empty();
        },
        10.0))
        << "the loss was never reported";
    // A blocked advance() shows up only as elapsed time, hence a bound tighter than the 10 s wait.
    EXPECT_LT(std::chrono::steady_clock::now() - killedAt, std::chrono::seconds(5)) << "the main thread hung";
    EXPECT_TRUE(sink.contains("Engine", "Audio configuration changed; reconnecting graph"));
    // An empty status means no problem to show; a string would carry the failure text.
    EXPECT_FALSE(statuses.front()) << "restarted on the fallback output";
    EXPECT_TRUE(e->isRunning());
    EXPECT_NE(e->currentOutputDeviceID(), jack);
    EXPECT_NEAR(meteredLevel(*e), 0.25f, 1e-3) << "the deck plays on";
    e->stop();
}
