// A deck driven from the main thread while another thread renders it (also
// run under ThreadSanitizer): loads, stems, key lock and transport against a
// running render, with every swapped-out buffer released once it is safe.
#include "AudioEngine/Deck.h"

#include "Audio/Engine.h"
#include "Audio/NullOutput.h"
#include "Audio/OutputNode.h"
#include "Core/MainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace qf;

TEST(DeckConcurrency, LoadsAndControlsWhileRenderingReleaseEverySwappedBuffer) {
    const audio::Format f = audio::Format::standard(48000, 2);
    auto b = std::make_unique<audio::NullOutputBackend>(2, audio::NullOutputBackend::Mode::manual);
    auto* null = b.get();
    audio::Engine engine(std::move(b));
    auto deck = std::make_unique<Deck>(0);
    for (auto n : std::vector<std::shared_ptr<audio::Node>>{deck->sourceNode(), deck->timePitch(), deck->channelEQ(),
                                                            deck->channelMixer()})
        engine.attach(n);
    ASSERT_TRUE(engine.connect(*deck->sourceNode(), *deck->timePitch(), f));
    ASSERT_TRUE(engine.connect(*deck->timePitch(), *deck->channelEQ(), f));
    ASSERT_TRUE(engine.connect(*deck->channelEQ(), *deck->channelMixer(), f));
    ASSERT_TRUE(engine.connect(*deck->channelMixer(), *engine.outputNode(), f));
    deck->setOutputSampleRate(48000);
    null->setCaptureCapacity(256);
    ASSERT_TRUE(engine.start());

    std::atomic<bool> quit{false};
    std::thread render([&] {
        std::uint64_t host = 1'000'000'000;
        while (!quit.load()) {
            null->clearCapture();
            null->pump(256, host);
            host += 5'333'333;
        }
    });

    std::vector<std::weak_ptr<const void>> released;
    std::vector<float> plane(44100);
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = 0.3f * float(std::sin(0.05 * double(i)));
    for (int round = 0; round < 40; ++round) {
        auto track = DecodedTrack::copyOf(plane, plane, 44100);
        auto stems = StemBuffers::make(track, round % 2 == 0);
        released.push_back(track);
        released.push_back(stems);
        deck->load(track);
        deck->setStems(stems);
        deck->setStemLevels(0.5f, 1.0f, 0.2f);
        deck->setKeyLock(round % 3 != 0);
        deck->setTempo(1.0 + 0.01 * (round % 7));
        deck->setFilter(round % 2 ? 0.3 : -0.3);
        deck->play();
        deck->setLoop({0.1, 0.35}, round % 2 == 0);
        if (round % 5 == 0) deck->setScratch(true, -0.7);
        if (round % 5 == 1) deck->setScratch(false, 0);
        (void)deck->currentTime();
        (void)deck->takePeakLevel();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        MainQueue::advance(0.1);
    }
    deck->load(nullptr);
    // The render keeps going: everything swapped out goes within a few drains.
    for (int i = 0; i < 50 && deck->retiredCount() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        MainQueue::advance(0.1);
    }
    EXPECT_EQ(deck->retiredCount(), 0u);
    for (std::size_t i = 0; i < released.size(); ++i) EXPECT_TRUE(released[i].expired()) << i;

    // Torn down while rendering: the kernel outlives the deck until the
    // engine has released its source node.
    deck.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    MainQueue::advance(0.1);
    quit = true;
    render.join();
    engine.stop();
}
