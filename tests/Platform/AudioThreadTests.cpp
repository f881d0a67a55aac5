// Retirement by render epoch, and rewiring while another thread renders
// (also run under ThreadSanitizer).
#include "AudioTestSupport.h"

#include "Audio/EQNode.h"
#include "Audio/MixerNode.h"
#include "Audio/NullOutput.h"
#include "Audio/OutputNode.h"
#include "Audio/Retirer.h"
#include "Core/MainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>

using namespace qf::audio;
using namespace qf::audio::test;

TEST(Retirer, ReleasesOnlyOnceTheEpochHasMovedPast) {
    std::uint64_t epoch = 5;
    bool running = true;
    // Both callbacks read locals by reference, so the test plays the render thread by assigning to
    // epoch and running.
    Retirer r([&] { return epoch; }, [&] { return running; });
    auto a = std::make_shared<int>(1);
    std::weak_ptr<int> wa = a;
    // Moving the pointer in leaves the retirer as the only owner, so the weak pointer expires
    // exactly when the entry is released.
    r.retire(std::move(a)); // at epoch 5
    epoch = 6;
    auto b = std::make_shared<int>(2);
    std::weak_ptr<int> wb = b;
    r.retire(std::move(b)); // at epoch 6

    struct Row {
        const char* name;
        std::uint64_t epoch;
        bool running;
        bool aGone, bGone;
    };
    // The rows build on each other. The entry from epoch 5 goes at epoch 6, while the one from
    // epoch 6 stays until rendering stops, when no render can still be using it.
    const std::vector<Row> rows{
        {"same epoch as the first", 5, true, false, false},
        {"one past the first", 6, true, true, false},
        {"epoch still 6", 6, true, true, false},
        {"stopped: everything goes", 6, false, true, true},
    };
    for (const auto& row : rows) {
        epoch = row.epoch;
        running = row.running;
        r.drain();
        EXPECT_EQ(wa.expired(), row.aGone) << row.name;
        EXPECT_EQ(wb.expired(), row.bGone) << row.name;
    }
    EXPECT_EQ(r.pending(), 0u);
}

TEST(Retirer, DrainsOnTheMainQueueWhileEntriesRemain) {
    std::uint64_t epoch = 0;
    Retirer r([&] { return epoch; }, [] { return true; });
    auto a = std::make_shared<int>(1);
    std::weak_ptr<int> wa = a;
    r.retire(std::move(a));
    r.retire(nullptr); // ignored
    // The null pointer adds no entry.
    EXPECT_EQ(r.pending(), 1u);
    // Two steps of 0.05 bring virtual time to 0.1. The entry must outlive that because the epoch
    // is still the one it was retired in.
    qf::MainQueue::advance(0.05);
    EXPECT_FALSE(wa.expired()) << "not before the drain interval";
    qf::MainQueue::advance(0.05);
    EXPECT_FALSE(wa.expired()) << "the epoch has not moved";
    epoch = 1;
    qf::MainQueue::advance(0.1); // the drain scheduled itself again
    EXPECT_TRUE(wa.expired());
    EXPECT_EQ(r.pending(), 0u);
}

TEST(Retirer, ADrainAfterTheRetirerIsGoneDoesNothing) {
    {
        // The scope ends with an entry still pending, and the advance below goes well past the
        // drain interval. A drain left in the queue must not touch the destroyed retirer.
        Retirer r([] { return 0; }, [] { return true; });
        r.retire(std::make_shared<int>(1));
    }
    EXPECT_NO_FATAL_FAILURE(qf::MainQueue::advance(1.0));
}

TEST(AudioGraphThreads, RewiringWhileAnotherThreadPumps) {
    auto backend = std::make_unique<NullOutputBackend>(2, NullOutputBackend::Mode::manual);
    // The engine takes ownership of the backend, so this plain pointer is valid only while the
    // engine lives. The pumping thread needs it to drive the output by hand.
    auto* null = backend.get();
    Engine e(std::move(backend));
    auto a = dcSource({0.25f});
    auto b = dcSource({0.5f});
    auto bus = std::make_shared<MixerNode>();
    e.attach(a);
    e.attach(b);
    e.attach(bus);
    ASSERT_TRUE(e.connect(*a, 0, *bus, 0, kStereo48));
    ASSERT_TRUE(e.connect(*bus, *e.outputNode(), kStereo48));
    ASSERT_TRUE(e.start());

    std::atomic<bool> quit{false};
    std::atomic<int> blocks{0};
    std::atomic<int> bad{0};
    std::thread pumper([&] {
        while (!quit.load()) {
            // Clearing first makes index 255 the last frame of the block just pumped.
            null->clearCapture();
            null->pump(256, 0);
            // Whatever the wiring, the sum is one of the sources' combinations
            // (the EQ passes DC within rounding).
            const float v = null->captured(0)[255];
            bool known = false;
            // The sources are 0.25 and 0.5, so the list covers neither, either one, and both. A
            // half-applied rewiring or a released node would show as some other value.
            for (float sum : {0.0f, 0.25f, 0.5f, 0.75f}) known |= std::abs(v - sum) < 1e-5f;
            if (!known) bad.fetch_add(1);
            blocks.fetch_add(1);
        }
    });

    std::vector<std::weak_ptr<Node>> detached;
    for (int round = 0; round < 300; ++round) {
        auto eq = std::make_shared<EQNode>(5);
        e.attach(eq);
        ASSERT_TRUE(e.connect(*b, *eq, kStereo48));
        ASSERT_TRUE(e.connect(*eq, 0, *bus, 1, kStereo48));
        eq->band(0).setGain(float(-(round % 7)));
        bus->setOutputVolume(1.0f);
        // Taps follow a cycle of three rounds: installed in round 0, removed in round 1, absent in
        // round 2. Rewiring is thus exercised both with and without one.
        if (round % 3 == 0) e.installTap(*bus, 0, 1024, [](const PCMBuffer&, std::uint64_t) {});
        if (round % 3 == 1) e.removeTap(*bus, 0);
        ASSERT_TRUE(e.connect(*b, 0, *bus, 1, kStereo48)); // replaces eq's connection into the bus
        e.detach(*eq);
        detached.push_back(eq);
        // This drops the test's last strong reference, so from here only the engine or its retirer
        // can keep the EQ alive.
        eq.reset();
        // Draining every tenth round lets nodes be released while blocks are still being rendered,
        // and not only at the end.
        if (round % 10 == 0) qf::MainQueue::advance(0.1);
        std::this_thread::yield();
    }
    while (blocks.load() < 50) std::this_thread::yield();
    e.pause(); // no render runs from here on
    quit = true;
    pumper.join();
    // The order matters: rendering has stopped and the thread is joined, so this drain can release
    // every remaining entry whatever its epoch. The checks below need that.
    qf::MainQueue::advance(0.2);
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(e.retirer().pending(), 0u);
    for (const auto& w : detached) EXPECT_TRUE(w.expired());
}

TEST(AudioGraphThreads, RealTimeNullOutputDrivesTheGraphUntilStopped) {
    Engine e; // "No Audio Output" on its own paced thread
    // The callback runs on the backend's thread, so what it reports to the test has to be atomic.
    std::atomic<int> calls{0};
    std::atomic<std::uint32_t> frames{0};
    auto src = std::make_shared<SourceNode>([&](std::uint64_t, std::uint32_t n, const BufferList& out) {
        calls.fetch_add(1);
        frames.store(n);
        out.clear();
        return 0;
    });
    e.attach(src);
    ASSERT_TRUE(e.connect(*src, *e.outputNode(), kStereo48));
    EXPECT_EQ(e.backend().name(), "No Audio Output");
    ASSERT_TRUE(e.start());
    EXPECT_TRUE(e.isRunning());
    // The deadline turns a stalled output into a failed check instead of an endless wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (calls.load() < 10 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(calls.load(), 10);
    EXPECT_EQ(frames.load(), 256u);
    e.stop();
    EXPECT_FALSE(e.isRunning());
    const int after = calls.load();
    // A block of 256 frames lasts about 5.3 ms at 48 kHz, so a thread still running would make
    // several calls in 30 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(calls.load(), after) << "no callback after stop() returned";
}
