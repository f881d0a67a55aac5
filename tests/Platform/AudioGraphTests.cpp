// The audio graph: wiring, running, the null and fake outputs, offline
// rendering, taps and retirement.
#include "AudioTestSupport.h"

#include "Audio/EQNode.h"
#include "Audio/MatrixMixerNode.h"
#include "Audio/MixerNode.h"
#include "Audio/NullOutput.h"
#include "Audio/OutputNode.h"
#include "Audio/PeakLimiterNode.h"
#include "AllocCounter.h"
#include "Core/MainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

using namespace qf::audio;
using namespace qf::audio::test;

namespace {

// An engine on a null output in manual mode: nothing renders until a test calls pump, which makes
// the number and size of render calls exact. The engine owns the backend, so null is valid only as
// long as engine is.
struct ManualEngine {
    explicit ManualEngine(std::uint32_t channels = 2) {
        auto b = std::make_unique<NullOutputBackend>(channels, NullOutputBackend::Mode::manual);
        // Taken before the move below, which leaves b empty.
        null = b.get();
        engine = std::make_unique<Engine>(std::move(b));
    }
    NullOutputBackend* null;
    std::unique_ptr<Engine> engine;
};

// The largest jump between neighbouring samples, used to find clicks. With no sample or just one
// there are no neighbours, and the result is 0.
float maxStep(const float* p, std::uint32_t n) {
    float m = 0;
    for (std::uint32_t i = 1; i < n; ++i) m = std::max(m, std::abs(p[i] - p[i - 1]));
    return m;
}

} // namespace

TEST(AudioGraph, DcThroughTwoMixersGivesExactValuesAndRampsWithoutStep) {
    // The graph stays stereo in both runs; the device with four channels shows what happens to
    // channels the graph doesn't fill.
    for (std::uint32_t channels : {2u, 4u}) {
        SCOPED_TRACE("device channels " + std::to_string(channels));
        ManualEngine m(channels);
        Engine& e = *m.engine;
        auto src = dcSource({1.0f});
        auto a = std::make_shared<MixerNode>();
        auto b = std::make_shared<MixerNode>();
        for (auto n : {std::shared_ptr<Node>(src), std::shared_ptr<Node>(a), std::shared_ptr<Node>(b)}) e.attach(n);
        ASSERT_TRUE(e.connect(*src, *a, kStereo48));
        ASSERT_TRUE(e.connect(*a, *b, kStereo48));
        ASSERT_TRUE(e.connect(*b, *e.outputNode(), kStereo48));
        // Set before the start, so the first block is already at 0.5 * 0.8 = 0.4 with no ramp.
        a->setOutputVolume(0.5f);
        b->setOutputVolume(0.8f);
        ASSERT_TRUE(e.start());
        ASSERT_EQ(m.null->pump(256, 1000), 256u);
        a->setOutputVolume(1.0f); // ramps across the next block
        ASSERT_EQ(m.null->pump(512, 2000), 512u);
        // The capture adds up over pumps: 256 + 512 = 768 frames.
        ASSERT_EQ(m.null->capturedFrames(), 768u);

        // The ramp takes 256 frames and its first frame has already moved one step: frame 256 has
        // gain 0.5 + step, frame 510 has 0.5 + 255 * step = 0.998, and frame 511 reaches 1.
        const float step = (1.0f - 0.5f) / 256.0f;
        for (std::uint32_t c = 0; c < channels; ++c) {
            const float* y = m.null->captured(c);
            for (std::uint32_t i = 0; i < 768; ++i) {
                // ASSERT_EQ compares the floats exactly, so the products keep the order of the
                // signal path; grouping them otherwise could round differently.
                float expected;
                if (c >= 2) expected = 0.0f; // beyond the graph's two channels
                else if (i < 256) expected = 0.5f * 0.8f;
                else if (i < 511) expected = (1.0f * (0.5f + step * float(i - 256 + 1))) * 0.8f;
                else expected = 1.0f * 0.8f;
                ASSERT_EQ(y[i], expected) << "channel " << c << " frame " << i;
            }
            // After the second mixer a step is 0.5 * 0.8 / 256 = 0.4 / 256. The check also spans
            // the borders between blocks, and the small extra allows for rounding.
            EXPECT_LE(maxStep(y, 768), 0.4f / 256.0f + 1e-6f) << "channel " << c;
        }
    }
}

TEST(AudioGraph, MixerSumsSparseBusesAndSpreadsMono) {
    ManualEngine m;
    Engine& e = *m.engine;
    auto s1 = dcSource({0.25f}), s2 = dcSource({0.5f}), s3 = dcSource({0.125f});
    auto mono = dcSource({0.0625f});
    auto mix = std::make_shared<MixerNode>();
    for (auto n : {std::shared_ptr<Node>(s1), std::shared_ptr<Node>(s2), std::shared_ptr<Node>(s3),
                   std::shared_ptr<Node>(mono), std::shared_ptr<Node>(mix)})
        e.attach(n);
    ASSERT_TRUE(e.connect(*mix, *e.outputNode(), kStereo48));
    ASSERT_TRUE(e.connect(*s1, *mix, kStereo48));
    ASSERT_TRUE(e.connect(*s2, *mix, kStereo48));
    // Without a bus number, connect takes the lowest free input, so s1 lands on bus 0 and s2 on
    // bus 1.
    EXPECT_EQ(e.inputFormat(*mix, 0), kStereo48);
    EXPECT_EQ(e.inputFormat(*mix, 1), kStereo48);
    EXPECT_EQ(mix->nextAvailableInputBus(), 2u);
    // Leaves buses 2 to 6 empty, so the mixer has to skip gaps. The single channel must reach both
    // sides of the output.
    ASSERT_TRUE(e.connect(*mono, 0, *mix, 7, Format::standard(48000, 1)));

    struct Row {
        const char* name;
        std::function<void()> change;
        float expected;
    };
    // The rows build on one another: each change acts on the graph the row before it left, so
    // their order matters. The sums go 0.8125, 0.6875, 0.1875, 0.125.
    const std::vector<Row> rows{
        {"buses 0, 1 and a mono bus 7", [] {}, 0.25f + 0.5f + 0.0625f},
        {"bus 0 taken over by a third source", [&] { ASSERT_TRUE(e.connect(*s3, 0, *mix, 0, kStereo48)); }, 0.125f + 0.5f + 0.0625f},
        {"bus 1 disconnected", [&] { e.disconnectInput(*mix, 1); }, 0.125f + 0.0625f},
        {"mono source detached", [&] { e.detach(*mono); }, 0.125f},
    };
    // The engine is never started here, which is what allows renderOffline.
    PCMBuffer out(kStereo48, 256);
    for (const auto& row : rows) {
        row.change();
        ASSERT_TRUE(e.renderOffline(256, out)) << row.name;
        for (std::uint32_t c = 0; c < 2; ++c)
            for (std::uint32_t i = 0; i < 256; ++i) ASSERT_FLOAT_EQ(out.channel(c)[i], row.expected) << row.name;
    }
    // s3 still holds bus 0, and bus 1 is the lowest one free since its disconnection.
    EXPECT_EQ(mix->nextAvailableInputBus(), 1u);
}

TEST(AudioGraph, ConnectRefusesWhatItCannotWire) {
    ManualEngine m;
    Engine& e = *m.engine;
    auto src = dcSource({1.0f});
    auto a = std::make_shared<MixerNode>(), b = std::make_shared<MixerNode>();
    auto stray = std::make_shared<MixerNode>(); // never attached
    e.attach(src);
    e.attach(a);
    e.attach(b);
    // This link must stand first: it is what turns the later attempt from b to a into a cycle.
    ASSERT_TRUE(e.connect(*a, *b, kStereo48));
    struct Row {
        const char* name;
        qf::Result<void> result;
        int code;
    };
    // The connections are tried in the written order while the list is being built, so all six
    // have been refused before the first result is checked.
    const std::vector<Row> rows{
        {"node not attached", e.connect(*stray, *a, kStereo48), Engine::errorNotAttached},
        {"source has no inputs", e.connect(*a, 0, *src, 0, kStereo48), Engine::errorBusOutOfRange},
        {"output bus out of range", e.connect(*src, 1, *a, 0, kStereo48), Engine::errorBusOutOfRange},
        {"invalid format", e.connect(*src, *a, Format::standard(0, 2)), Engine::errorInvalidFormat},
        {"cycle", e.connect(*b, *a, kStereo48), Engine::errorCycle},
        {"self loop", e.connect(*a, 0, *a, 3, kStereo48), Engine::errorCycle},
    };
    for (const auto& row : rows) {
        ASSERT_FALSE(row.result) << row.name;
        EXPECT_EQ(row.result.error().code, row.code) << row.name;
        // A refusal has to carry text as well as a code.
        EXPECT_FALSE(row.result.error().description().empty()) << row.name;
    }
    // The refused connections broke nothing.
    EXPECT_EQ(e.inputFormat(*b, 0), kStereo48);
}

TEST(AudioGraph, StartPauseStopAndOfflineRender) {
    ManualEngine m;
    Engine& e = *m.engine;
    auto src = dcSource({0.5f, -0.5f});
    e.attach(src);
    ASSERT_TRUE(e.connect(*src, *e.outputNode(), kStereo48));
    EXPECT_EQ(e.outputNode()->outputFormat().sampleRate, 48000);
    EXPECT_EQ(e.outputNode()->outputFormat().channelCount, 2u);
    EXPECT_EQ(m.null->name(), "No Audio Output");
    EXPECT_FALSE(e.isRunning());
    // pump returns the number of frames rendered, so 0 shows that the graph was not run.
    EXPECT_EQ(m.null->pump(256, 0), 0u) << "a stopped device renders nothing";

    ASSERT_TRUE(e.start());
    EXPECT_TRUE(e.isRunning());
    EXPECT_EQ(m.null->pump(256, 0), 256u);
    PCMBuffer out(kStereo48, 256);
    // Offline rendering is refused while the device runs; the same call succeeds below after
    // stop().
    auto refused = e.renderOffline(256, out);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, Engine::errorRunning);

    e.pause();
    EXPECT_FALSE(e.isRunning());
    // Paused, the device renders as little as when stopped, and start() is enough to resume.
    EXPECT_EQ(m.null->pump(256, 0), 0u);
    ASSERT_TRUE(e.start()); // resumes
    EXPECT_EQ(m.null->pump(256, 0), 256u);
    e.stop();
    EXPECT_FALSE(e.isRunning());

    ASSERT_TRUE(e.renderOffline(256, out));
    EXPECT_EQ(out.frameLength(), 256u);
    // The last frame of the left channel and the first of the right show that the block is filled
    // and the channels aren't swapped.
    EXPECT_EQ(out.channel(0)[255], 0.5f);
    EXPECT_EQ(out.channel(1)[0], -0.5f);
    // The buffer was made for 256 frames, so 512 must be refused rather than written past its end.
    EXPECT_FALSE(e.renderOffline(512, out)) << "more frames than the buffer holds";
}

TEST(AudioGraph, BufferSizeRequestsGoToTheDevice) {
    ManualEngine m;
    auto& out = *m.engine->outputNode();
    EXPECT_EQ(out.bufferFrameSize(), 256u);
    // The result is a status, with 0 for success.
    EXPECT_EQ(out.setBufferFrameSize(512), 0);
    EXPECT_EQ(out.bufferFrameSize(), 512u);
    // One size is too small and the other too large. The 512 read back afterwards shows that a
    // refused request leaves the old size in place.
    EXPECT_NE(out.setBufferFrameSize(3), 0);
    EXPECT_NE(out.setBufferFrameSize(100000), 0);
    EXPECT_EQ(out.bufferFrameSize(), 512u);
}

TEST(AudioGraph, FakeDeviceRefusalCarriesCodeAndDescription) {
    auto fake = std::make_unique<FakeOutputBackend>();
    // Kept from before the move so the test can still steer the device; the engine owns it from
    // then on.
    auto* f = fake.get();
    Engine e(std::move(fake));
    // The refusal holds for a single start, and its code and text must reach the caller unchanged.
    f->refuseNextStart(-10851, "Device is busy");
    auto r = e.start();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, -10851);
    EXPECT_EQ(r.error().description(), "Device is busy");
    EXPECT_FALSE(e.isRunning());
    EXPECT_TRUE(e.start()) << "the refusal was for one start";

    f->refuseBufferSize(-50);
    // Here the device's code comes back directly as the status, not inside a Result as with
    // start().
    EXPECT_EQ(e.outputNode()->setBufferFrameSize(128), -50);
}

TEST(AudioGraph, FakeDeviceLossStopsEngineAndNotifiesOnMainThread) {
    auto fake = std::make_unique<FakeOutputBackend>(std::vector<FakeOutputBackend::Device>{
        {1, "Desk Card", 44100, 4}, {2, "Laptop", 48000, 2}});
    auto* f = fake.get();
    Engine e(std::move(fake));
    // The first device in the list is the one in use, so the output takes on its rate and all four
    // channels.
    EXPECT_EQ(e.outputNode()->outputFormat(), (Format{44100, 4, true}));
    auto src = dcSource({0.5f});
    e.attach(src);
    ASSERT_TRUE(e.connect(*src, *e.outputNode(), Format::standard(44100, 2)));

    int calls = 0;
    // Starts as true, so finding it false later proves that the observer ran and that the engine
    // had already stopped by then.
    bool onMain = false, runningInside = true;
    e.addConfigurationChangeObserver([&] {
        ++calls;
        onMain = qf::MainQueue::isMainThread();
        runningInside = e.isRunning();
    });
    ASSERT_TRUE(e.start());
    EXPECT_EQ(f->pump(256, 0), 256u);
    EXPECT_EQ(f->captured(0)[10], 0.5f);

    // Joined at once, so the loss is complete before the next line and the checks don't depend on
    // timing.
    std::thread([&] { f->loseDevice(); }).join(); // as a device thread would
    EXPECT_EQ(f->pump(256, 0), 0u) << "a lost device renders nothing";
    EXPECT_EQ(calls, 0) << "the notification waits for the main thread";
    // Runs the queued notification on this thread, which is the main one.
    qf::MainQueue::drain();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(runningInside);
    EXPECT_FALSE(e.isRunning());
    // A sample rate of zero is how the output shows that it has no device.
    EXPECT_EQ(e.outputNode()->outputFormat().sampleRate, 0) << "no device";

    auto r = e.start();
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().description().empty());

    // The device must be back before start() can succeed again.
    f->restoreDevice();
    ASSERT_TRUE(e.start());
    // A new device format also stops the engine and notifies, so the engine would have to be
    // started again to play on.
    f->changeDeviceFormat(96000, 2);
    qf::MainQueue::drain();
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(e.isRunning());
    EXPECT_EQ(e.outputNode()->outputFormat(), (Format{96000, 2, true}));

    EXPECT_EQ(f->setCurrentDevice(2), 0);
    // An unknown device is refused and the choice of device 2 stands, as its format on the next
    // line shows.
    EXPECT_NE(f->setCurrentDevice(9), 0);
    EXPECT_EQ(e.outputNode()->outputFormat(), (Format{48000, 2, true}));
}

TEST(AudioGraph, TapDeliversWholeBuffersInTheGraphFormat) {
    ManualEngine m;
    Engine& e = *m.engine;
    auto src = dcSource({0.25f, 0.75f});
    auto mix = std::make_shared<MixerNode>();
    e.attach(src);
    e.attach(mix);
    ASSERT_TRUE(e.connect(*src, *mix, kStereo48));
    ASSERT_TRUE(e.connect(*mix, *e.outputNode(), kStereo48));

    struct Seen {
        std::uint32_t frames;
        double rate;
        std::uint32_t channels;
        std::uint64_t sampleTime;
        float left, right;
        bool onMain;
    };
    std::mutex lock;
    std::vector<Seen> seen;
    // Called off the main thread, hence the lock around seen. Reading index 1023 relies on each
    // buffer holding the full 1024 frames.
    e.installTap(*mix, 0, 1024, [&](const PCMBuffer& b, std::uint64_t t) {
        std::lock_guard g(lock);
        seen.push_back({b.frameLength(), b.format().sampleRate, b.format().channelCount, t, b.channel(0)[1023],
                        b.channel(1)[0], qf::MainQueue::isMainThread()});
    });
    ASSERT_TRUE(e.start());
    // 19 * 256 = 4864, of which 4 * 1024 = 4096 fill buffers and 768 remain.
    for (int i = 0; i < 19; ++i) m.null->pump(256, 0); // 4864 frames: four whole buffers and a part
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        {
            // Held only for this look at the size, so the callback can add buffers while the loop
            // sleeps.
            std::lock_guard g(lock);
            if (seen.size() >= 4) break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "tap buffers did not arrive";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Gives a wrongly delivered fifth buffer time to turn up before the count is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Removed before the lock is taken, so that a callback in progress can still get the lock and
    // finish.
    e.removeTap(*mix, 0);
    std::lock_guard g(lock);
    ASSERT_EQ(seen.size(), 4u) << "the partial buffer is not delivered";
    for (std::size_t k = 0; k < seen.size(); ++k) {
        EXPECT_EQ(seen[k].frames, 1024u);
        EXPECT_EQ(seen[k].rate, 48000);
        EXPECT_EQ(seen[k].channels, 2u);
        // The time counts frames from the start of the tap: 0, 1024, 2048, 3072.
        EXPECT_EQ(seen[k].sampleTime, 1024u * k);
        EXPECT_EQ(seen[k].left, 0.25f);
        EXPECT_EQ(seen[k].right, 0.75f);
        EXPECT_FALSE(seen[k].onMain);
    }
    // Without this check a block lost on the way could pass unnoticed.
    EXPECT_EQ(e.droppedTapBlocks(*mix, 0), 0u);
}

TEST(AudioGraph, DetachedNodeLivesUntilTheEpochMoves) {
    ManualEngine m;
    Engine& e = *m.engine;
    auto src = dcSource({1.0f});
    auto mix = std::make_shared<MixerNode>();
    e.attach(src);
    e.attach(mix);
    ASSERT_TRUE(e.connect(*src, *mix, kStereo48));
    ASSERT_TRUE(e.connect(*mix, *e.outputNode(), kStereo48));
    ASSERT_TRUE(e.start());
    m.null->pump(256, 0);

    // The weak pointer watches without keeping the node alive. Once src is reset, only the engine
    // can still hold it.
    std::weak_ptr<Node> watch = src;
    e.detach(*src);
    src.reset();
    EXPECT_FALSE(watch.expired()) << "the render thread may still hold the old plan";
    // Time alone must not free the node, because without a new render call nothing shows that the
    // old plan is out of use.
    qf::MainQueue::advance(0.5); // drains find no render call completed since
    EXPECT_FALSE(watch.expired());
    m.null->pump(256, 0); // one render call completes after the detach
    // Both steps are needed: a completed render call makes the node free to go, and running the
    // main queue then releases it.
    qf::MainQueue::advance(0.1);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(e.retirer().pending(), 0u);
}

TEST(AudioGraph, DetachedNodeGoesAtOnceWhileStopped) {
    ManualEngine m;
    Engine& e = *m.engine;
    auto src = dcSource({1.0f});
    e.attach(src);
    ASSERT_TRUE(e.connect(*src, *e.outputNode(), kStereo48));
    std::weak_ptr<Node> watch = src;
    // With no render call possible there is no old plan to wait for, so the node goes without the
    // main queue being run.
    e.detach(*src);
    src.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(AudioGraph, PauseWaitsForARenderInProgress) {
    ManualEngine m;
    Engine& e = *m.engine;
    // True for as long as the source is rendering. If pause() returned in the middle of a call, it
    // could still be seen as true.
    std::atomic<bool> inside{false};
    std::atomic<int> calls{0};
    auto slow = std::make_shared<SourceNode>([&](std::uint64_t, std::uint32_t n, const BufferList& out) {
        inside = true;
        calls.fetch_add(1);
        // Makes each call long, so that pause() is likely to arrive during one.
        std::this_thread::sleep_for(std::chrono::microseconds(200)); // a slow render call
        for (std::uint32_t c = 0; c < out.channelCount; ++c)
            for (std::uint32_t i = 0; i < n; ++i) out.channels[c][i] = 0.0f;
        inside = false;
        return 0;
    });
    e.attach(slow);
    ASSERT_TRUE(e.connect(*slow, *e.outputNode(), kStereo48));
    ASSERT_TRUE(e.start());
    std::atomic<bool> quit{false};
    // Keeps asking for blocks even after the pause. The wait for 20 calls below makes sure that
    // rendering is well under way first.
    std::thread pumper([&] {
        while (!quit) m.null->pump(256, 0);
    });
    while (calls.load() < 20) std::this_thread::yield();
    e.pause();
    // Use EXPECT from here to the join: an early return would destroy a thread that is still
    // joinable, which ends the whole program.
    EXPECT_FALSE(e.isRunning());
    EXPECT_FALSE(inside.load());
    const int after = calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(calls.load(), after) << "no render call after pause() returned";
    // Only now, so that the pumper was still trying to render while the count was being watched.
    quit = true;
    pumper.join();
}

TEST(AudioGraph, RenderPathAllocatesNothing) {
    QF_SKIP_WITHOUT_ALLOC_COUNTER();
    // Four device channels, so the router has to spread its stereo input over more outputs than it
    // has inputs.
    ManualEngine m(4);
    Engine& e = *m.engine;
    auto s1 = sineSource(220, 0.7f, 48000), s2 = sineSource(330, 0.7f, 48000);
    auto eq1 = std::make_shared<EQNode>(5), eq2 = std::make_shared<EQNode>(5);
    auto bus = std::make_shared<MixerNode>();
    auto limiter = std::make_shared<PeakLimiterNode>();
    auto router = std::make_shared<MatrixMixerNode>(3, 1);
    for (auto n : std::vector<std::shared_ptr<Node>>{s1, s2, eq1, eq2, bus, limiter, router}) e.attach(n);
    ASSERT_TRUE(e.connect(*s1, *eq1, kStereo48));
    ASSERT_TRUE(e.connect(*s2, *eq2, kStereo48));
    ASSERT_TRUE(e.connect(*eq1, *bus, kStereo48));
    ASSERT_TRUE(e.connect(*eq2, *bus, kStereo48));
    ASSERT_TRUE(e.connect(*bus, *limiter, kStereo48));
    ASSERT_TRUE(e.connect(*limiter, 0, *router, 0, kStereo48));
    ASSERT_TRUE(e.connect(*router, 0, *e.outputNode(), 0, *Format::discreteChannels(48000, 4)));
    using MM = MatrixMixerNode;
    // The router's gains act at several levels: master, bus, channel and crossing point. All those
    // on this path are opened so that real signal passes through the measured code.
    router->setParameter(MM::Parameter::volume, MM::Scope::global, MM::kMasterElement, 1);
    for (std::uint32_t b = 0; b < 3; ++b) router->setParameter(MM::Parameter::enable, MM::Scope::input, b, 1);
    router->setParameter(MM::Parameter::enable, MM::Scope::output, 0, 1);
    for (std::uint32_t c = 0; c < 4; ++c) {
        router->setParameter(MM::Parameter::volume, MM::Scope::input, c, 1);
        router->setParameter(MM::Parameter::volume, MM::Scope::output, c, 1);
        // The element packs the input channel into the upper 16 bits and the output channel into
        // the lower. For c = 3 it is 1 << 16 | 3 = 65539, right input to output 3; outputs 0 and 2
        // take the left input.
        router->setParameter(MM::Parameter::volume, MM::Scope::global, (c % 2) << 16 | c, 1);
    }
    // The callback does nothing, but the tap puts its work in the render path among what is
    // measured.
    e.installTap(*bus, 0, 1024, [](const PCMBuffer&, std::uint64_t) {});
    ASSERT_TRUE(e.start());
    {
        // Opened after the setup and the start, whose allocations don't matter here.
        qf::test::AllocCounter::Scope watch;
        // 200 * 256 = 51200 frames, enough to fill the tap's 1024 frames 50 times.
        for (int block = 0; block < 200; ++block) {
            // A quarter of the way in, so blocks before and after the change are covered. The
            // setters run inside the counted scope and must not allocate either.
            if (block == 50) { // parameters moving while rendering
                eq1->band(0).setGain(-96);
                eq2->band(0).setBypass(true);
                bus->setOutputVolume(0.3f);
                router->setParameter(MM::Parameter::volume, MM::Scope::global, 0 << 16 | 2, 0.5f);
            }
            m.null->pump(256, 0);
        }
        EXPECT_EQ(watch.allocations(), 0u);
        // Frees are counted separately, since releasing memory in the render path is ruled out
        // too.
        EXPECT_EQ(watch.frees(), 0u);
    }
    e.removeTap(*bus, 0);
}

namespace {

// A constant source whose kernel is slow to build: while building, it waits
// (at most 20 s) for `expected` kernels to be building at once.
class SlowSource final : public Node {
public:
    SlowSource(float value, bool anyThread, std::atomic<int>& building, int expected)
        : inner_(dcSource({value})), anyThread_(anyThread), building_(building), expected_(expected) {}
    std::uint32_t inputBusCount() const override { return 0; }
    std::uint32_t outputBusCount() const override { return 1; }
    // Tells the engine whether makeKernel may be called away from the main thread.
    bool makesKernelOnAnyThread() const override { return anyThread_; }
    // Joins the count, then waits for it to reach the expected number. The count never goes down,
    // so kernels that got there first see the later ones too. With 0 expected, the loop ends at
    // once.
    std::shared_ptr<NodeKernel> makeKernel(const NodeFormats& formats) override {
        builtOn = std::this_thread::get_id();
        building_.fetch_add(1);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (building_.load() < expected_ && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Read after the wait, so it stays false if the 20 s ran out.
        sawOthers = building_.load() >= expected_;
        // The inner source makes the real kernel, so the result renders a constant as usual.
        return inner_->makeKernel(formats);
    }
    std::thread::id builtOn;
    bool sawOthers = false;

private:
    std::shared_ptr<SourceNode> inner_;
    bool anyThread_;
    // A reference to the test's counter, which must outlive the node.
    std::atomic<int>& building_;
    int expected_;
};

} // namespace

TEST(AudioGraph, SlowKernelsAreBuiltTogetherOffTheMainThread) {
    ManualEngine m;
    Engine& e = *m.engine;
    std::atomic<int> building{0};
    std::vector<std::shared_ptr<SlowSource>> slow;
    // Each of the three waits for a count of 3. Built one after another, the first would wait its
    // full 20 s and record false.
    for (int i = 0; i < 3; ++i) slow.push_back(std::make_shared<SlowSource>(0.25f, true, building, 3));
    // One that must stay on the main thread; it does not wait.
    auto plain = std::make_shared<SlowSource>(0.25f, false, building, 0);
    auto bus = std::make_shared<MixerNode>();
    for (auto& s : slow) e.attach(s);
    e.attach(plain);
    e.attach(bus);
    // Wired while the bus doesn't yet lead to the output. Were that link made first, each connect
    // could build its kernel alone, and the first would wait in vain for the others.
    for (auto& s : slow) ASSERT_TRUE(e.connect(*s, *bus, kStereo48));
    ASSERT_TRUE(e.connect(*plain, *bus, kStereo48));
    ASSERT_TRUE(e.connect(*bus, *e.outputNode(), kStereo48)); // all four kernels now, in one plan
    for (const auto& s : slow) {
        EXPECT_TRUE(s->sawOthers) << "the three slow kernels were being built at the same time";
        // The threads are recorded while building, and connect has to be finished with every
        // kernel before these fields are read.
        EXPECT_NE(s->builtOn, std::this_thread::get_id());
    }
    EXPECT_EQ(plain->builtOn, std::this_thread::get_id());
    ASSERT_TRUE(e.start());
    ASSERT_EQ(m.null->pump(256, 1000), 256u);
    // Four sources of 0.25 add up to 1; a missing kernel would leave 0.75 or less.
    EXPECT_FLOAT_EQ(m.null->captured(0)[100], 1.0f) << "every kernel is in the plan";
}
