// The engine graph on scripted outputs: wiring, cue routing, the master
// meter, status texts, configuration changes and device switching.
#include "Audio/DeviceCatalog.h"
#include "Audio/NullOutput.h"
#include "AudioEngine/AudioDevices.h"
#include "AudioEngine/CueRouter.h"
#include "AudioEngine/DJEngine.h"
#include "Core/Log.h"
#include "Core/MainQueue.h"
#include "Media/AacFileWriter.h"
#include "../Platform/MediaFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

using namespace qf;
using audio::FakeOutputBackend;
using audio::OutputDevice;

namespace {

// The plane holds seconds × rate samples, 96000 by default, and serves as both channels. A
// constant level makes the expected output independent of which frames a check happens to capture.
std::shared_ptr<const DecodedTrack> constantTrack(float value, double seconds = 2.0, double rate = 48000) {
    std::vector<float> plane(std::size_t(seconds * rate), value);
    return DecodedTrack::copyOf(plane, plane, rate);
}

// A fake device list to go with the fake backend; installed for each test so
// no test sees the machine's own devices.
class EngineTest : public ::testing::Test {
protected:
    // Installed before any engine exists, since an engine consults the shared catalog when it is
    // wired.
    void SetUp() override { audio::DeviceCatalog::setSharedForTesting(&catalog); }
    // The shared pointer refers to a member of this fixture, so it is withdrawn before the fixture
    // goes. Engines are locals of the test body and are already destroyed by now.
    void TearDown() override {
        audio::DeviceCatalog::setSharedForTesting(nullptr);
        // Tests that install a failing router factory leave it in place; clearing it here keeps it
        // from reaching the next test.
        CueRouter::setFactoryForTesting(nullptr);
    }

    // An engine on a fake output of these devices (the first is current).
    std::unique_ptr<DJEngine> makeEngine(std::vector<FakeOutputBackend::Device> devices, int deckCount = 2) {
        // Built from `devices` before that vector is moved into the backend, so the catalog and
        // the backend agree on ids, names and channel counts at the start.
        std::vector<OutputDevice> listed;
        for (const auto& d : devices)
            listed.push_back({d.id, "fake:" + std::to_string(d.id), d.name, int(d.channels)});
        catalog.setDevices(listed);
        auto owned = std::make_unique<FakeOutputBackend>(std::move(devices));
        // The engine takes ownership on the next line and this raw pointer stays behind for
        // scripting the device. It is usable only while that engine lives, and another
        // makeEngine() call points it at the new backend.
        backend = owned.get();
        return DJEngine::make(deckCount, std::move(owned));
    }

    // Renders `settle` frames, then returns the next `frames` of channel c.
    std::vector<float> render(std::uint32_t channel, std::uint32_t frames = 512, std::uint32_t settle = 4096) {
        // The settling frames are rendered and thrown away, so a check sees the steady level and
        // not the change towards it. Each call moves the decks on by settle + frames, 4608 by
        // default, so two calls for two channels hear different stretches of the track.
        backend->clearCapture();
        backend->pump(settle, 0);
        backend->clearCapture();
        backend->pump(frames, 0);
        // Copied out, because the backend's capture is cleared by the next render.
        return {backend->captured(channel), backend->captured(channel) + backend->capturedFrames()};
    }

    // Loads and starts the first deck only; the others stay silent, so the mix equals this one
    // level.
    static void playConstant(DJEngine& e, float value) {
        e.decks()[0]->load(constantTrack(value));
        e.decks()[0]->play();
    }

    audio::FakeDeviceCatalog catalog;
    FakeOutputBackend* backend = nullptr;
};

// The emptiness check matters: a loop over no samples would pass. A failed ASSERT leaves this
// helper, not the calling test, and stops at the first bad sample rather than reporting hundreds.
void expectAll(const std::vector<float>& xs, float value, float tolerance, const std::string& what) {
    ASSERT_FALSE(xs.empty()) << what;
    for (float x : xs) ASSERT_NEAR(x, value, tolerance) << what;
}

// Polls every 5 ms for about 2 s. The condition is called once more for the return value even
// after it came true, so it has to stay true, and any side effect it has happens again. The main
// queue is not run here.
bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

} // namespace

TEST_F(EngineTest, HeadphoneCueReachesOutputsThreeAndFourOnlyWithFourChannels) {
    struct Row {
        std::uint32_t channels;
        bool cue;
        float headphones; // outputs 3–4
        const char* logLine;
    };
    // With the blend at 0, cue and master each enter the headphones at cos 45° = sin 45° =
    // 0.70711. The deck feeds both, so outputs 3–4 carry 0.25 × 0.70711 × 2 = 0.35355. A stereo
    // device has no such outputs.
    const std::vector<Row> rows{
        {2, false, 0.0f, nullptr},
        {4, true, 0.35355f, "Headphone cue on outputs 3–4 (4 channels)"},
        {8, true, 0.35355f, "Headphone cue on outputs 3–4 (8 channels)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.channels) + " channels");
        // In place before the engine is made, because the cue line is logged while it is being
        // wired.
        log::TestSink sink;
        auto e = makeEngine({{1, "Card", 48000, row.channels}});
        ASSERT_TRUE(e);
        EXPECT_EQ(e->isCueAvailable(), row.cue);
        EXPECT_EQ(e->outputChannelCount(), int(row.channels));
        EXPECT_TRUE(e->masterBusInputs().routerWiring) << "the router wiring whatever the channels";
        if (row.logLine) {
            EXPECT_TRUE(sink.contains("Engine", row.logLine));
        } else {
            EXPECT_FALSE(sink.containsPrefix("Engine", "Headphone cue"));
        }
        ASSERT_TRUE(e->start());
        e->setCue(true, 0);
        e->setHeadphoneMix(0);
        e->setCueVolume(1);
        e->setMasterVolume(1);
        playConstant(*e, 0.25f);
        expectAll(render(0), 0.25f, 1e-3f, "output 1");
        expectAll(render(1), 0.25f, 1e-3f, "output 2");
        if (row.channels >= 4) {
            expectAll(render(2), row.headphones, 1e-3f, "output 3");
            expectAll(render(3), row.headphones, 1e-3f, "output 4");
        }
        // Zero tolerance: an unused output must be exactly silent, not merely quiet.
        if (row.channels == 8) expectAll(render(5), 0.0f, 0.0f, "output 6 carries nothing");
    }
}

TEST_F(EngineTest, TheDeviceListCanRaiseTheChannelCount) {
    // The device reports 4 channels where the output node sees 2.
    auto e = makeEngine({{1, "Card", 48000, 2}});
    // Changed after the engine was wired for two channels, so the list and the backend now
    // disagree.
    catalog.setDevices({{1, "fake:1", "Card", 4}});
    ASSERT_TRUE(e->setOutputDevice(1)); // the device in use: nothing happens
    EXPECT_EQ(e->outputChannelCount(), 2) << "nothing rewired";
    // The format is the same as before; it is the notification that makes the engine look at the
    // list again. The handling is queued, so nothing has happened until the drain below.
    backend->changeDeviceFormat(48000, 2); // a configuration change rewires from the list
    MainQueue::drain();
    EXPECT_EQ(e->outputChannelCount(), 4);
    EXPECT_TRUE(e->isCueAvailable());
}

TEST_F(EngineTest, MasterMeterHoldsThePeakTimesTheMasterVolumeAndTheClip) {
    auto e = makeEngine({{1, "Card", 48000, 2}});
    ASSERT_TRUE(e->start());
    e->setMasterVolume(0.5f);
    // 1.3 is over full scale. The expected peak is the level held at 1.0 times the volume, 1.0 ×
    // 0.5 = 0.5, and not 1.3 × 0.5 = 0.65.
    playConstant(*e, 1.3f);
    backend->pump(4096, 0);
    e->stop(); // no more audio: the taps deliver what they hold and nothing more
    // The meter counts buffers of 1024 frames on its own thread, so the 4096 frames pumped make 4
    // of them, and they may arrive after stop() has returned.
    ASSERT_TRUE(waitFor([&] { return e->masterPeak().meteredBuffers() >= 4; }));
    EXPECT_FLOAT_EQ(e->takeMasterPeak(), 0.5f);
    EXPECT_TRUE(e->takeMasterClip());
    // Taking the clip or the peak clears it. With the engine stopped no new audio can set either
    // again, so the second reading has to be empty.
    EXPECT_FALSE(e->takeMasterClip());
    EXPECT_EQ(e->takeMasterPeak(), 0.0f);
}

TEST_F(EngineTest, VolumesAndCueFlagsAreClampedOrIgnored) {
    auto e = makeEngine({{1, "Card", 48000, 4}});
    struct Row {
        float set;
        float stored;
    };
    // Finite values are clamped to 0–1, while NaN becomes full volume. The meter keeps its own
    // copy of the gain, which has to follow each change or the displayed level would drift from
    // what is heard.
    for (const Row& r : std::vector<Row>{{1.5f, 1.0f}, {-0.2f, 0.0f}, {NAN, 1.0f}, {0.3f, 0.3f}}) {
        e->setMasterVolume(r.set);
        EXPECT_FLOAT_EQ(e->masterVolume(), r.stored) << r.set;
        EXPECT_FLOAT_EQ(e->masterPeak().storedGain(), r.stored) << r.set;
    }
    e->setCue(true, 0);
    struct Mix {
        float h;
        float cue; // deck A's cue send
    };
    // The send is cos θ with θ = (h + 1) / 2 × 90°. For h = -0.4 that is θ = 27° and cos θ =
    // 0.891; h = 0 gives 45° and 0.7071. Values outside -1 to 1 act like the nearest end, and NaN
    // closes the send.
    for (const Mix& m : std::vector<Mix>{{-3, 1.0f}, {-1, 1.0f}, {-0.4f, 0.891f}, {0, 0.7071f}, {7, 0.0f}, {NAN, 0.0f}}) {
        e->setHeadphoneMix(m.h);
        EXPECT_NEAR(e->decks()[0]->cueSend()->outputVolume(), m.cue, 1e-3) << m.h;
        // NaN never equals itself, so the comparison below could not hold for that row. The
        // clamping applies to the gain only: headphoneMix() returns 7 after 7 was set.
        if (!std::isnan(m.h)) {
            EXPECT_EQ(e->headphoneMix(), m.h) << "stored as given";
        }
    }
    EXPECT_EQ(e->decks()[1]->cueSend()->outputVolume(), 0.0f) << "deck B is not cued";
    // There are two decks, so index 5 is out of range: setting it is ignored, and asking about it
    // or about -1 answers false.
    e->setCue(true, 5);
    EXPECT_FALSE(e->isCued(5));
    EXPECT_FALSE(e->isCued(-1));
    EXPECT_TRUE(e->isCued(0));
    // Switching the limiter off bypasses the node; it stays part of the graph.
    e->setLimiterEnabled(false);
    EXPECT_TRUE(e->limiter().bypass());
}

TEST_F(EngineTest, StatusDescriptionNamesRateAndBuffer) {
    struct Row {
        std::vector<FakeOutputBackend::Device> devices;
        std::uint32_t frames;
        const char* text;
    };
    // The milliseconds are frames / rate: 256 / 48000 = 5.33 ms and 512 / 44100 = 11.61 ms, each
    // shown to one decimal. Whole kilohertz values are printed without a decimal, as 48 against
    // 44.1.
    const std::vector<Row> rows{
        {{{1, "Card", 48000, 2}}, 256, "48 kHz · 256 frames (5.3 ms)"},
        {{{1, "Card", 44100, 2}}, 512, "44.1 kHz · 512 frames (11.6 ms)"},
        {{}, 256, "No output device"},
    };
    for (const auto& row : rows) {
        auto e = makeEngine(row.devices);
        // Set before start(), whose result is ignored because the row without devices is only
        // asked for its text.
        e->setPreferredBufferFrames(row.frames);
        (void)e->start();
        EXPECT_EQ(e->statusDescription(), row.text);
    }
    auto none = makeEngine({});
    EXPECT_EQ(none->outputSampleRate(), 0.0);
    EXPECT_EQ(none->connectedLayout()->sampleRate, 48000.0) << "the graph runs at 48 kHz without a device";
}

TEST_F(EngineTest, MasterBusInputsFollowTheDeckCount) {
    struct Row {
        int decks;
        bool router;
        std::uint32_t drops, sampler;
        std::optional<std::uint32_t> preview;
    };
    // Decks take buses 0 to n - 1 and the drops bus n. With the router the sampler follows at n +
    // 1 and preview has no master input. Without it preview takes n + 1 and pushes the sampler to
    // n + 2, so four decks give drops 4, preview 5 and sampler 6.
    const std::vector<Row> rows{
        {1, true, 1, 2, std::nullopt}, {2, true, 2, 3, std::nullopt}, {4, true, 4, 5, std::nullopt},
        {1, false, 1, 3, 2},           {2, false, 2, 4, 3},           {4, false, 4, 6, 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.decks) + (row.router ? " decks, router" : " decks, stereo"));
        if (row.router) {
            CueRouter::setFactoryForTesting(nullptr);
        } else {
            // An error from the factory makes the engine fall back to stereo wiring instead of
            // failing. It has to be installed before makeEngine(), as the choice is made during
            // construction.
            CueRouter::setFactoryForTesting([]() -> Result<CueRouter::Matrix> { return makeError(1, "none"); });
        }
        auto e = makeEngine({{1, "Card", 48000, 4}}, row.decks);
        ASSERT_TRUE(e);
        const auto& in = e->masterBusInputs();
        EXPECT_EQ(in.routerWiring, row.router);
        EXPECT_EQ(e->isCueAvailable(), row.router);
        ASSERT_EQ(in.decks.size(), std::size_t(row.decks));
        for (int i = 0; i < row.decks; ++i) {
            EXPECT_EQ(in.decks[std::size_t(i)], std::uint32_t(i));
            // An input format is present only for a connected bus, so this proves the wiring and
            // not just the numbers reported.
            EXPECT_TRUE(e->avEngine().inputFormat(e->masterBus(), std::uint32_t(i)));
        }
        EXPECT_EQ(in.drops, row.drops);
        EXPECT_EQ(in.sampler, row.sampler);
        EXPECT_EQ(in.preview, row.preview);
        for (std::uint32_t bus : {row.drops, row.sampler}) EXPECT_TRUE(e->avEngine().inputFormat(e->masterBus(), bus));
        if (row.preview) {
            EXPECT_TRUE(e->avEngine().inputFormat(e->masterBus(), *row.preview));
        }
        // The sampler has the highest bus in both wirings, which makes the one after it the first
        // that must be unconnected.
        EXPECT_FALSE(e->avEngine().inputFormat(e->masterBus(), row.sampler + 1)) << "nothing beyond";
    }
    // The deck count is checked up front: none and five both give an empty result instead of an
    // engine.
    EXPECT_FALSE(DJEngine::make(0));
    EXPECT_FALSE(DJEngine::make(5));
}

TEST_F(EngineTest, WithoutARouterEverythingPlaysOnTheMasterOutputs) {
    CueRouter::setFactoryForTesting([]() -> Result<CueRouter::Matrix> { return makeError(1, "none"); });
    // Four channels on purpose: the missing router alone has to disable the cue, not a lack of
    // outputs.
    auto e = makeEngine({{1, "Card", 48000, 4}});
    EXPECT_FALSE(e->router());
    EXPECT_FALSE(e->isCueAvailable());
    ASSERT_TRUE(e->start());
    e->setCue(true, 0);
    playConstant(*e, 0.25f);
    expectAll(render(0), 0.25f, 1e-3f, "output 1");
    // Deck A is cued, yet its cue send leads nowhere, so output 3 is exactly zero.
    expectAll(render(2), 0.0f, 0.0f, "output 3: no headphone mix");
}

TEST_F(EngineTest, AConfigurationChangeKeepingTheLayoutRewiresNothing) {
    auto e = makeEngine({{1, "Card", 48000, 2}});
    std::vector<std::optional<std::string>> statuses;
    e->onStatusChange = [&](const std::optional<std::string>& s) { statuses.push_back(s); };
    ASSERT_TRUE(e->start());
    // Read after start(), so only wirings caused by the changes below are counted.
    const int wirings = e->wiringCount();
    log::TestSink sink;
    backend->changeDeviceFormat(48000, 2);
    MainQueue::drain();
    EXPECT_TRUE(sink.contains("Engine", "Audio configuration changed; reconnecting graph"));
    EXPECT_EQ(e->wiringCount(), wirings);
    EXPECT_TRUE(e->isRunning());
    // One change gives one report, and an empty one: the restart worked and there is nothing to
    // show the user.
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_FALSE(statuses[0]);

    backend->changeDeviceFormat(44100, 4); // a new layout is wired
    MainQueue::drain();
    EXPECT_EQ(e->wiringCount(), wirings + 1);
    // The catalog still lists two channels for this card while the backend now reports four. The
    // larger count is wired, just as when the list is the one with more.
    EXPECT_EQ(e->connectedLayout(), (GraphLayout{true, 4, 44100}));
    EXPECT_TRUE(e->isRunning());
}

TEST_F(EngineTest, AFailedRestartReportsTheOutputUnavailableUntilOneSucceeds) {
    auto e = makeEngine({{1, "Card", 48000, 2}});
    std::vector<std::optional<std::string>> statuses;
    e->onStatusChange = [&](const std::optional<std::string>& s) { statuses.push_back(s); };
    ASSERT_TRUE(e->start());
    log::TestSink sink;
    // The loss only queues work; the restart attempt, its log line and the status all come from
    // the drain.
    backend->loseDevice();
    MainQueue::drain();
    EXPECT_FALSE(e->isRunning());
    ASSERT_EQ(statuses.size(), 1u);
    ASSERT_TRUE(statuses[0]);
    EXPECT_EQ(*statuses[0], "Audio output unavailable: The output device is not available");
    EXPECT_TRUE(sink.contains("Engine", "Restart after configuration change failed: The output device is not available"));

    backend->restoreDevice();
    // The notification after the device is back prompts the next restart attempt.
    backend->changeDeviceFormat(48000, 2);
    MainQueue::drain();
    EXPECT_TRUE(e->isRunning());
    ASSERT_EQ(statuses.size(), 2u);
    // The empty status is what withdraws the earlier "unavailable" text, so a successful restart
    // has to send it.
    EXPECT_FALSE(statuses[1]);
}

TEST_F(EngineTest, DeviceSwitches) {
    auto e = makeEngine({{1, "Speakers", 48000, 2}, {2, "Headphones", 48000, 2}});
    ASSERT_TRUE(e->start());
    const int wirings = e->wiringCount();
    {
        // Confined to this block so that it is gone before the later sink is installed.
        log::TestSink sink;
        ASSERT_TRUE(e->setOutputDevice(1));
        EXPECT_TRUE(sink.lines().empty()) << "the device in use: nothing happens";
        EXPECT_TRUE(e->isRunning());
    }
    // The backend now rejects any switch with this code, which should come back unchanged both in
    // the error and in its text.
    backend->refuseDeviceSwitch(-50);
    auto refused = e->setOutputDevice(2);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, -50);
    EXPECT_EQ(refused.error().description(), "Couldn’t switch the audio output (error -50).");
    // A switch may interrupt playback, so a refusal must leave the engine going again on the
    // device it had.
    EXPECT_TRUE(e->isRunning()) << "running again on the old device";
    EXPECT_EQ(e->currentOutputDeviceID(), 1u);

    // Zero lifts the refusal.
    backend->refuseDeviceSwitch(0);
    log::TestSink sink;
    ASSERT_TRUE(e->setOutputDevice(2));
    EXPECT_EQ(e->currentOutputDeviceID(), 2u);
    EXPECT_TRUE(e->isRunning());
    EXPECT_EQ(e->wiringCount(), wirings) << "same rate and channels: not rewired";
    EXPECT_TRUE(sink.contains("Engine", "Output device set to 2"));
}

TEST(AudioDevicesPick, PrefersTheUidThenTheDefaultThenTheFirst) {
    // The ids differ from the positions in the list, so a mix-up of index and id would show in the
    // expected values.
    const std::vector<AudioOutputDevice> list{{3, "alsa:PCH:0", "Built-in", 2}, {7, "jack:system", "JACK", 4}};
    struct Row {
        const char* name;
        std::optional<std::string> uid;
        std::optional<std::uint32_t> systemDefault;
        std::optional<std::uint32_t> expected;
    };
    const std::vector<Row> rows{
        {"preferred uid listed", "jack:system", 3, 7},
        {"preferred uid missing: the default", "usb:gone", 7, 7},
        {"no uid: the default", std::nullopt, 7, 7},
        {"default not listed: the first", "usb:gone", 99, 3},
        {"neither: the first", std::nullopt, std::nullopt, 3},
    };
    for (const auto& r : rows) {
        auto d = AudioDevices::pick(list, r.uid, r.systemDefault);
        ASSERT_TRUE(d) << r.name;
        EXPECT_EQ(d->id, r.expected) << r.name;
    }
    // With nothing listed there is nothing to return, even if a uid and a default are given.
    EXPECT_FALSE(AudioDevices::pick({}, "jack:system", 7));
    EXPECT_NE(std::hash<AudioOutputDevice>{}(list[0]), std::hash<AudioOutputDevice>{}(list[1]));
}

TEST(AudioDevicesObservers, RunOnTheMainQueueOncePerChange) {
    // Declared before the counters and observers, and installed as the shared catalog before
    // observing, since the observers are served by whichever catalog is shared.
    audio::FakeDeviceCatalog catalog({{1, "a", "A", 2}}, 1);
    audio::DeviceCatalog::setSharedForTesting(&catalog);
    int listChanges = 0, defaultChanges = 0;
    EXPECT_TRUE(AudioDevices::observeDeviceList([&] { ++listChanges; }));
    EXPECT_TRUE(AudioDevices::observeDefaultOutput([&] { ++defaultChanges; }));
    EXPECT_EQ(AudioDevices::outputChannels(1), 2);
    // An id that is not listed counts as having no channels.
    EXPECT_EQ(AudioDevices::outputChannels(9), 0);

    // Changes are found by polling on the main queue's clock, so moving it on by one period runs
    // one poll without any real waiting.
    MainQueue::advance(audio::DeviceCatalog::kPollSeconds);
    EXPECT_EQ(listChanges + defaultChanges, 0) << "nothing changed";
    catalog.setDevices({{1, "a", "A", 2}, {2, "b", "B", 4}});
    MainQueue::advance(audio::DeviceCatalog::kPollSeconds);
    EXPECT_EQ(listChanges, 1);
    EXPECT_EQ(defaultChanges, 0);
    // Only the default moves here; the list counter must not follow it. The second poll afterwards
    // shows that a change already reported is not reported again.
    catalog.setDefaultOutput(2);
    MainQueue::advance(audio::DeviceCatalog::kPollSeconds);
    MainQueue::advance(audio::DeviceCatalog::kPollSeconds);
    EXPECT_EQ(listChanges, 1);
    EXPECT_EQ(defaultChanges, 1);
    EXPECT_EQ(AudioDevices::defaultOutputID(), 2u);
    // This test has no fixture to tidy up, and the catalog is a local: the shared pointer must be
    // cleared before it goes out of scope.
    audio::DeviceCatalog::setSharedForTesting(nullptr);
}

namespace {

// A real AAC writer whose write number `stallAt` blocks until released, as a
// disk that stops answering for a while.
struct Stall {
    // Guards all the fields below, which the recorder's thread and the test's thread both touch;
    // `changed` is always waited on with it.
    std::mutex mutex;
    std::condition_variable changed;
    // Counted from zero, so -1 matches no write and the writer never stalls.
    int stallAt = -1;
    int writes = 0;
    bool stalled = false, released = false;
};

class StallingWriter final : public media::AudioWriter {
public:
    StallingWriter(std::unique_ptr<media::AudioWriter> real, std::shared_ptr<Stall> stall)
        : real_(std::move(real)), stall_(std::move(stall)) {}
    // The count and the stall come before the real write, so the stalled buffer is delayed and not
    // lost. With stallAt = 10, writes 0 to 9 pass and the eleventh waits here.
    Result<void> write(const float* const* planes, std::uint32_t frames) override {
        std::unique_lock lock(stall_->mutex);
        if (stall_->writes++ == stall_->stallAt) {
            stall_->stalled = true;
            stall_->changed.notify_all();
            // Waiting gives up the mutex, which lets the test read `stalled` and set `released`
            // meanwhile. The condition guards against spurious wake-ups and against a release that
            // came first.
            stall_->changed.wait(lock, [&] { return stall_->released; });
        }
        // Unlocked before encoding, so a test polling `stalled` is not held up by the encoder.
        lock.unlock();
        return real_->write(planes, frames);
    }
    Result<void> finish() override { return real_->finish(); }

private:
    std::unique_ptr<media::AudioWriter> real_;
    std::shared_ptr<Stall> stall_;
};

} // namespace

TEST_F(EngineTest, AWriterStallLosesAudioThatStopReportsWhileTheMeterMovesOn) {
    auto e = makeEngine({{1, "Speakers", 48000, 2}}, 1);
    auto stall = std::make_shared<Stall>();
    stall->stallAt = 10;
    // Has to be set before the recorder starts, which is when the writer is made. The stall state
    // is captured by value as a shared pointer, so the writer can keep using it for as long as it
    // lives.
    e->recorder().setWriterFactory([stall](const std::filesystem::path& path,
                                           double rate) -> Result<std::unique_ptr<media::AudioWriter>> {
        auto w = media::AacFileWriter::create(path, {rate, 2, MixRecorder::kBitRate});
        if (!w) return std::unexpected(w.error());
        return std::unique_ptr<media::AudioWriter>(std::make_unique<StallingWriter>(std::move(*w), stall));
    });
    ASSERT_TRUE(e->start());
    // Ten seconds outlast everything pumped below: at most 5 s before the stall, then 0.58 s and
    // 0.51 s.
    e->decks()[0]->load(constantTrack(0.3f, 10.0));
    e->decks()[0]->play();
    const TempDir dir;
    ASSERT_TRUE(e->recorder().start(dir / "mix.m4a", 48000));
    auto waitUntil = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    };
    auto stalled = [&] {
        std::lock_guard lock(stall->mutex);
        return stall->stalled;
    };
    // Until the writer stalls, the tap keeps up (nothing is dropped).
    std::uint32_t pumped = 0;
    // The limit of 5 s of audio ends the loop if the writer never stalls; the assertion after it
    // then reports that.
    while (!stalled() && pumped < 48000 * 5) {
        backend->pump(1024, 0);
        pumped += 1024;
        // The next block goes in only when the recorder is less than 2048 frames, two blocks,
        // behind. Pumping faster than real time could otherwise overflow its ring before the stall
        // and spoil the loss measured later.
        waitUntil([&] { return stalled() || e->recorder().duration() * 48000 + 2048 > double(pumped); });
    }
    ASSERT_TRUE(stalled());
    // 0.58 s of the mix while the recorder is stuck: its 16 × 1024-frame ring
    // (0.34 s) fills, the rest is dropped. The meter has a thread of its own.
    // The meter is waited for as it goes, so its own ring never overflows.
    const std::uint64_t metered = e->masterPeak().meteredBuffers();
    bool meterMoved = true;
    for (std::uint32_t done = 256; done <= 27904; done += 256) {
        backend->pump(256, 0);
        // Four blocks of 256 frames make one meter buffer of 1024, and one buffer may still be on
        // its way. Once a wait has failed, the && skips the later ones, so a frozen meter costs a
        // single 20 s timeout.
        if (done % 1024 == 0)
            meterMoved = meterMoved &&
                         waitUntil([&] { return e->masterPeak().meteredBuffers() + 1 >= metered + done / 1024; });
    }
    pumped += 27904;
    EXPECT_TRUE(meterMoved) << "the master meter froze with the recorder";
    EXPECT_TRUE(stalled());
    {
        std::lock_guard lock(stall->mutex);
        // Set under the mutex and then announced, so the writer cannot miss it between checking
        // and falling asleep.
        stall->released = true;
        stall->changed.notify_all();
    }
    // Then it catches up with what its ring kept and keeps up again.
    for (std::uint32_t done = 0; done < 24576; done += 1024) {
        backend->pump(1024, 0);
        pumped += 1024;
        waitUntil([&] {
            // Dropped audio never appears in duration(), so the lost time is added; otherwise the
            // recorder would seem to stay behind forever and each wait would run into its
            // deadline.
            return (e->recorder().duration() + e->recorder().lostSeconds()) * 48000 + 2048 > double(pumped);
        });
    }
    auto r = e->recorder().stop();
    ASSERT_TRUE(r);
    // No write failed, yet the file has a gap: stop() succeeds and says incomplete.
    EXPECT_EQ(r->status, MixRecorder::Recording::Status::incomplete);
    EXPECT_EQ(r->failedWrites, 0u);
    // 27904 frames were pumped during the stall and the ring holds 16 × 1024 = 16384, which leaves
    // 11520 dropped, or 0.24 s. The bounds allow for what was already queued and for block
    // rounding.
    EXPECT_GE(r->lostSeconds, 0.2);
    EXPECT_LE(r->lostSeconds, 0.3);
}

TEST_F(EngineTest, AMonoDropKeepsBothChannelsAndItsLengthAcrossDeviceSwitches) {
    auto e = makeEngine({{1, "Speakers", 48000, 2}, {2, "Four outputs", 48000, 4}, {3, "Card", 44100, 2}}, 1);
    const TempDir dir;
    // 1 s of a 441 Hz sine above zero, so every frame of it is heard as sound.
    test::PcmData pcm{1, 44100, 16, {}};
    // The samples swing between 0.1 and 0.5 of full scale and never touch zero, so a zero frame in
    // the output can only mean the drop was not playing.
    for (int i = 0; i < 44100; ++i)
        pcm.samples.push_back(std::int32_t(std::lround(32767 * (0.3 + 0.2 * std::sin(2 * M_PI * 441 * i / 44100.0)))));
    test::writeWav(dir / "drop.wav", pcm);
    ASSERT_TRUE(e->start());
    ASSERT_TRUE(e->drops().play(dir / "drop.wav"));

    // Pumps `frames` and returns the RMS of outputs 1 and 2 and how many
    // frames carried sound (blocks the loader had not reached are silent).
    struct Heard {
        double left = 0, right = 0;
        std::uint32_t frames = 0;
    };
    auto listen = [&](std::uint32_t frames) {
        Heard h;
        double l = 0, r = 0;
        for (std::uint32_t done = 0; done < frames; done += 256) {
            backend->clearCapture();
            // A rise in this count across the pump means the block ran dry. The pause then lets
            // the loader's thread catch up, since a hand-pumped device does not wait for it.
            const std::uint64_t waited = e->drops().player()->underruns();
            backend->pump(256, 0);
            // A block the loader had not reached: give it time.
            if (e->drops().player()->underruns() != waited) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const float* a = backend->captured(0);
            const float* b = backend->captured(1);
            for (std::uint32_t i = 0; i < backend->capturedFrames(); ++i) {
                // Silent frames enter neither the RMS nor the count, so gaps before, between and
                // after the sound do not dilute the level or lengthen the drop.
                if (a[i] == 0.0f && b[i] == 0.0f) continue;
                l += double(a[i]) * a[i];
                r += double(b[i]) * b[i];
                ++h.frames;
            }
        }
        h.left = h.frames ? std::sqrt(l / h.frames) : 0;
        h.right = h.frames ? std::sqrt(r / h.frames) : 0;
        return h;
    };
    const Heard first = listen(14336); // about 0.3 s at 48 kHz
    // The later comparisons are relative to this level, so it must be clearly above silence for
    // them to mean anything.
    ASSERT_GT(first.left, 0.1);
    // A mono file has to reach both outputs equally.
    EXPECT_NEAR(first.right, first.left, 0.01 * first.left);

    ASSERT_TRUE(e->setOutputDevice(2));
    const Heard four = listen(9728); // about 0.2 s
    EXPECT_NEAR(four.left, first.left, 0.03 * first.left);
    EXPECT_NEAR(four.right, first.left, 0.03 * first.left) << "the right channel kept the drop";

    ASSERT_TRUE(e->setOutputDevice(3));
    // Two seconds at 44.1 kHz, far more than the half second left, so the drop plays to its end
    // and the silence after it is skipped.
    const Heard rest = listen(88200);
    EXPECT_NEAR(rest.left, first.left, 0.03 * first.left);
    EXPECT_NEAR(rest.right, first.left, 0.03 * first.left);
    // Frames are counted at the device's rate, so the first two parts are divided by 48000 and the
    // last by 44100. A lost stretch, a restart or a wrong conversion at a switch would move the
    // sum away from 1 s.
    const double heard = double(first.frames + four.frames) / 48000.0 + double(rest.frames) / 44100.0;
    EXPECT_NEAR(heard, 1.0, 0.01) << "the rest of the drop, at the right speed";
}

TEST_F(EngineTest, HeadphoneMasterLevelIsTheSineOfTheBlend) {
    // θ = (h + 1) / 2 × π/2; the master in the headphones is 0.25 × sin θ,
    // the cue 0.25 × cos θ.
    struct Row {
        float mix;
        bool cue;
        float headphones;
    };
    // At h = -0.5 the angle is 22.5°: sin gives 0.382683 and cos 0.923880; at 0.5 the two change
    // places. The last row cues the deck too, so both shares add up to 0.25 × 1.306563 = 0.3266.
    const Row rows[] = {
        {-1.0f, false, 0.0f},
        {-0.5f, false, 0.25f * 0.382683f},
        {0.5f, false, 0.25f * 0.923880f},
        {1.0f, false, 0.25f},
        {-0.5f, true, 0.25f * (0.382683f + 0.923880f)},
    };
    auto e = makeEngine({{1, "Card", 48000, 4}});
    ASSERT_TRUE(e->isCueAvailable());
    ASSERT_TRUE(e->start());
    e->setCueVolume(1);
    e->setMasterVolume(1);
    playConstant(*e, 0.25f);
    // One engine and one track serve all rows. Ten renders of 4608 frames use 46080 of the track's
    // 96000, so it does not run out before the last row.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.mix) + (row.cue ? " with cue" : ""));
        e->setCue(row.cue, 0);
        e->setHeadphoneMix(row.mix);
        expectAll(render(2), row.headphones, 1e-3f, "output 3");
        expectAll(render(0), 0.25f, 1e-3f, "output 1 hears the master alone");
    }
}

namespace {

// A writer that keeps only the largest sample of each buffer it is given.
class LevelWriter final : public media::AudioWriter {
public:
    // The peaks and their mutex are shared because the recorder owns the writer while the test
    // reads the results.
    explicit LevelWriter(std::shared_ptr<std::vector<float>> peaks, std::shared_ptr<std::mutex> lock)
        : peaks_(std::move(peaks)), lock_(std::move(lock)) {}
    Result<void> write(const float* const* planes, std::uint32_t frames) override {
        float m = 0;
        // Reads two planes, the stereo mix. The absolute value makes negative peaks count as well.
        for (int c = 0; c < 2; ++c)
            for (std::uint32_t i = 0; i < frames; ++i) m = std::max(m, std::fabs(planes[c][i]));
        // Locked only for the append, after the scan, so the test's polling is never held up by
        // it.
        std::lock_guard g(*lock_);
        peaks_->push_back(m);
        return {};
    }
    Result<void> finish() override { return {}; }

private:
    std::shared_ptr<std::vector<float>> peaks_;
    std::shared_ptr<std::mutex> lock_;
};

} // namespace

TEST_F(EngineTest, TheRecordingIsTakenAfterTheLimiterAndBeforeTheMasterVolume) {
    struct Row {
        float deck;     // constant level of the deck
        float recorded; // what the recorder hears once the limiter settled
    };
    // 0.25 lies under the limiter's ceiling and passes unchanged; 1.5 is held at 1.0.
    for (const Row row : {Row{0.25f, 0.25f}, Row{1.5f, 1.0f}}) {
        SCOPED_TRACE(row.deck);
        auto e = makeEngine({{1, "Speakers", 48000, 2}}, 1);
        auto peaks = std::make_shared<std::vector<float>>();
        auto lock = std::make_shared<std::mutex>();
        e->recorder().setWriterFactory(
            [=](const std::filesystem::path&, double) -> Result<std::unique_ptr<media::AudioWriter>> {
                return std::unique_ptr<media::AudioWriter>(std::make_unique<LevelWriter>(peaks, lock));
            });
        ASSERT_TRUE(e->start());
        // Far from 1 so that the tap's place is unmistakable: a recording taken after the volume
        // would hold 0.025 where 0.25 is expected.
        e->setMasterVolume(0.1f);
        playConstant(*e, row.deck);
        const TempDir dir;
        ASSERT_TRUE(e->recorder().start(dir / "mix.m4a", 48000));
        auto count = [&] {
            std::lock_guard g(*lock);
            return peaks->size();
        };
        for (std::size_t pumped = 0; pumped < 16; ++pumped) {
            backend->pump(1024, 0);
            // After block n + 1 goes in, n writes must have arrived, so at most about one is
            // outstanding and the recorder's ring cannot overflow.
            ASSERT_TRUE(waitFor([&] { return count() >= pumped; }));
        }
        ASSERT_TRUE(waitFor([&] { return count() >= 15; }));
        ASSERT_TRUE(e->recorder().stop());
        // Held to the end of the row, through the render below as well. That cannot block the
        // writer, as the recorder has been stopped.
        std::lock_guard g(*lock);
        // Taken over every buffer including the first, so an overshoot while the limiter is still
        // reacting would show. The level check uses the last buffer, where it has settled.
        EXPECT_LE(*std::max_element(peaks->begin(), peaks->end()), 1.0f) << "never above the limiter's ceiling";
        EXPECT_NEAR(peaks->back(), row.recorded, 2e-3f) << "not scaled by the master volume";
        expectAll(render(0), 0.1f * row.recorded, 2e-3f, "output 1 after the master volume");
    }
}

TEST_F(EngineTest, PreviewPlaysOnTheSpeakersOfAStereoDeviceAndOnlyInTheHeadphonesOfAFourChannelOne) {
    const TempDir dir;
    test::writeWav(dir / "clip.wav", test::sinePcm(480000, 2, 48000)); // 10 s
    struct Row {
        std::uint32_t channels;
        bool speakers, headphones;
    };
    for (const Row row : {Row{2, true, false}, Row{4, false, true}}) {
        SCOPED_TRACE(std::to_string(row.channels) + " channels");
        auto e = makeEngine({{1, "Card", 48000, row.channels}});
        ASSERT_TRUE(e->start());
        e->setCueVolume(1);
        // Fully on the master side, which shuts the decks' cue sends; preview is still expected at
        // full level in the headphones.
        e->setHeadphoneMix(1);
        ASSERT_TRUE(e->preview().play(dir / "clip.wav"));
        // One block of every output, so all channels are judged on the same frames.
        auto rmsOf = [&](std::uint32_t frames) {
            // Each call clears the capture and plays the clip on by `frames`, so results from two
            // calls describe different stretches.
            backend->clearCapture();
            backend->pump(frames, 0);
            std::vector<double> out;
            for (std::uint32_t c = 0; c < row.channels; ++c) {
                const float* xs = backend->captured(c);
                double sum = 0;
                for (std::size_t i = 0; i < backend->capturedFrames(); ++i) sum += double(xs[i]) * xs[i];
                out.push_back(std::sqrt(sum / double(backend->capturedFrames())));
            }
            return out;
        };
        // RMS of a sine with peak 0.5: 0.5 / 1.41421 = 0.35355.
        const double sine = 0.5 / std::sqrt(2.0);
        // Until the loader's first chunk is in, the player plays silence; a
        // hand-pumped device outruns the loader, so give it time to get ahead
        // (it decodes the 10 s in a small fraction of that).
        ASSERT_TRUE(waitFor([&] { return rmsOf(480)[row.speakers ? 0 : 2] > 0.9 * sine; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::vector<double> rms = rmsOf(4800);
        // On the four-channel device outputs 1 and 2 must stay silent: a preview heard there would
        // go out to the audience.
        EXPECT_NEAR(rms[0], row.speakers ? sine : 0.0, 0.01) << "output 1";
        EXPECT_NEAR(rms[1], row.speakers ? sine : 0.0, 0.01) << "output 2";
        if (row.channels >= 4) {
            EXPECT_NEAR(rms[2], sine, 0.01) << "output 3";
            EXPECT_NEAR(rms[3], sine, 0.01) << "output 4";
        }
    }
}
