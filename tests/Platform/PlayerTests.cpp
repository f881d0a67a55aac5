// The player node: buffers once and looping, starts on an exact frame,
// completions after the last frame is heard, stop in every state, files
// converted to the graph's rate and channels.
#include "AudioTestSupport.h"
#include "MediaFixtures.h"
#include "ToneAnalysis.h"

#include "Audio/NullOutput.h"
#include "Audio/OutputNode.h"
#include "Audio/PlayerNode.h"
#include "Core/HostClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace qf::audio;
using namespace qf::audio::test;

namespace {

constexpr double kPlayerRate = 48000;
// Host time of the first pumped frame. It leaves room for the start 500 frames earlier, where the
// unsigned subtraction must not wrap.
constexpr std::uint64_t kT0 = 5'000'000'000;

std::atomic<std::uint64_t> gNow{0};
std::uint64_t testNow() { return gNow.load(); }

// Installs the settable clock for one scope. Declare it before the rig: it is then destroyed last,
// and the engine is torn down with the test clock still in place.
struct ClockOverride {
    ClockOverride() { qf::HostClock::setSourceForTesting(&testNow); }
    ~ClockOverride() { qf::HostClock::setSourceForTesting(nullptr); }
};

std::uint64_t ticks(double frames) { return qf::HostClock::fromSeconds(frames / kPlayerRate); }

// A player connected to the output of an engine whose backend is in manual mode: a test pumps a
// number of frames at a chosen host time and compares the captured samples. The engine owns the
// backend, so the null pointer is good only as long as the engine lives.
struct PlayerRig {
    PlayerRig() {
        auto b = std::make_unique<NullOutputBackend>(2, NullOutputBackend::Mode::manual);
        null = b.get();
        engine = std::make_unique<Engine>(std::move(b));
        player = std::make_shared<PlayerNode>();
        engine->attach(player);
        EXPECT_TRUE(engine->connect(*player, *engine->outputNode(), kStereo48));
        // 96000 frames are two seconds at 48 kHz, the longest pump in these tests.
        null->setCaptureCapacity(96000);
    }
    void start() { ASSERT_TRUE(engine->start()); }
    NullOutputBackend* null = nullptr;
    std::unique_ptr<Engine> engine;
    std::shared_ptr<PlayerNode> player;
};

// Rises from 1/frames to 1, negated on channels after the first. No sample is zero, so silence
// can't pass for the buffer, and the opposite signs show up swapped channels. With 1000 frames,
// sample 0 is 0.001 and sample 999 is 1.
std::shared_ptr<PCMBuffer> ramp(std::uint32_t frames, std::uint32_t channels = 2) {
    auto b = std::make_shared<PCMBuffer>(Format::standard(kPlayerRate, channels), frames);
    for (std::uint32_t c = 0; c < channels; ++c)
        for (std::uint32_t i = 0; i < frames; ++i) b->channel(c)[i] = float(i + 1) / float(frames) * (c ? -1.0f : 1.0f);
    b->setFrameLength(frames);
    return b;
}

// Polls once a millisecond. The condition is asked before the deadline, so one that already holds
// returns true without a sleep.
template <class Pred>
bool waitFor(Pred p, double seconds = 2.0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!p()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

TEST(PlayerNode, PlaysABufferOnceThenSilence) {
    PlayerRig rig;
    auto buffer = ramp(1000);
    rig.player->scheduleBuffer(buffer, false);
    rig.player->play();
    rig.start();
    rig.null->pump(2048, kT0);
    // Compared for exact equality, as the buffer already has the graph's rate and nothing on the
    // way may scale it. From frame 1000 on the output must be zero.
    for (std::uint32_t i = 0; i < 2048; ++i) {
        const float l = i < 1000 ? buffer->channel(0)[i] : 0.0f;
        const float r = i < 1000 ? buffer->channel(1)[i] : 0.0f;
        ASSERT_EQ(rig.null->captured(0)[i], l) << i;
        ASSERT_EQ(rig.null->captured(1)[i], r) << i;
    }
    EXPECT_TRUE(rig.player->isPlaying()) << "playing until stopped";
}

TEST(PlayerNode, LoopingBufferWrapsOnTheSample) {
    PlayerRig rig;
    auto buffer = ramp(300, 1); // mono: on both channels
    rig.player->scheduleBuffer(buffer, true);
    rig.player->play();
    rig.start();
    rig.null->pump(4096, kT0);
    for (std::uint32_t i = 0; i < 4096; ++i) {
        // The pump is no multiple of 300, so it ends inside a pass: frame 300 is sample 0 again,
        // and frame 4095 is sample 195, as 4095 = 13 * 300 + 195.
        ASSERT_EQ(rig.null->captured(0)[i], buffer->channel(0)[i % 300]) << i;
        ASSERT_EQ(rig.null->captured(1)[i], buffer->channel(0)[i % 300]) << i;
    }
}

TEST(PlayerNode, PlayAtHostTimeStartsOnTheExactFrame) {
    struct Row {
        const char* name;
        std::int64_t startFrame; // relative to the first pumped frame
        std::uint32_t expectFirst;
    };
    // Blocks are 256 frames long, so 256 and 511 are the two ends of the second one, and 3000 lies
    // several blocks on.
    const std::vector<Row> rows{
        {"in the first block", 100, 100}, {"first frame of the second block", 256, 256},
        {"last frame of the second block", 511, 511}, {"much later", 3000, 3000},
        {"already passed: at once", -500, 0},
    };
    for (const auto& row : rows) {
        PlayerRig rig;
        auto dc = std::make_shared<PCMBuffer>(Format::standard(kPlayerRate, 2), 8000);
        // With a constant level the first sample that isn't zero marks the start, and ten frames
        // later the level must be the full 0.5.
        for (std::uint32_t c = 0; c < 2; ++c) std::fill_n(dc->channel(c), 8000, 0.5f);
        dc->setFrameLength(8000);
        rig.player->scheduleBuffer(dc, false);
        const std::uint64_t at = row.startFrame >= 0 ? kT0 + ticks(double(row.startFrame)) : kT0 - ticks(double(-row.startFrame));
        rig.player->play(at);
        rig.start();
        rig.null->pump(4096, kT0);
        // If nothing sounds, the scan ends at 4096 and matches no row. The min below keeps the
        // second read inside the pumped frames.
        std::uint32_t first = 0;
        while (first < 4096 && rig.null->captured(0)[first] == 0.0f) ++first;
        EXPECT_EQ(first, row.expectFirst) << row.name;
        EXPECT_EQ(rig.null->captured(0)[std::min<std::uint32_t>(first + 10, 4095)], 0.5f) << row.name;
    }
}

TEST(PlayerNode, CompletionComesAfterTheLastFrameIsHeardOffTheMainThread) {
    ClockOverride clock;
    gNow = kT0;
    PlayerRig rig;
    std::atomic<int> calls{0};
    std::atomic<bool> onMain{true};
    const auto mainId = std::this_thread::get_id();
    rig.player->scheduleBuffer(ramp(1000), false, [&] {
        onMain = std::this_thread::get_id() == mainId;
        ++calls;
    });
    rig.player->play();
    rig.start();
    rig.null->pump(1024, kT0); // the last frame is heard at kT0 + 999 frames, done at 1000
    // At 999 frames the last frame has only begun to sound, so the completion must still be
    // waiting although all 1000 were rendered. The sleep gives a premature call time to show.
    gNow = kT0 + ticks(999);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(calls.load(), 0) << "not before the last frame has been heard";
    // The extra tick puts the clock strictly past the end of the last frame.
    gNow = kT0 + ticks(1000) + 1;
    ASSERT_TRUE(waitFor([&] { return calls.load() == 1; }));
    EXPECT_FALSE(onMain.load());
    // Another pump and a much later clock give a second call the chance to happen.
    rig.null->pump(1024, kT0 + ticks(1024));
    gNow = kT0 + ticks(4096);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(calls.load(), 1) << "once";
}

TEST(PlayerNode, StopInEveryStateIsSafeAndCompletesWhatItDiscards) {
    {
        PlayerNode detached;
        detached.stop();
        detached.play(); // not attached anywhere
        detached.stop();
        EXPECT_FALSE(detached.isPlaying());
    }
    PlayerRig rig;
    rig.player->stop(); // attached, nothing scheduled, engine stopped
    std::atomic<int> calls{0};
    rig.player->scheduleBuffer(ramp(48000), false, [&] { ++calls; });
    rig.player->play(); // engine stopped: only marked playing
    EXPECT_TRUE(rig.player->isPlaying());
    rig.start();
    rig.null->pump(512, kT0);
    // Sample 300 of this ramp is 301/48000, small but not zero.
    EXPECT_NE(rig.null->captured(0)[300], 0.0f) << "sounds once the engine runs";
    rig.player->stop(); // while playing
    EXPECT_FALSE(rig.player->isPlaying());
    ASSERT_TRUE(waitFor([&] { return calls.load() == 1; })) << "the discarded buffer completes at the stop";
    // Empties the capture so that index 0 is the first frame rendered after the stop.
    rig.null->clearCapture();
    rig.null->pump(512, kT0 + ticks(512));
    for (std::uint32_t i = 0; i < 512; ++i) ASSERT_EQ(rig.null->captured(0)[i], 0.0f) << "silent at once";
    rig.player->stop(); // twice
    rig.engine->stop();
    rig.player->scheduleBuffer(ramp(10), true);
    rig.player->play();
    rig.player->stop(); // engine stopped with a loop scheduled
    // Neither the repeated stop nor the discarded loop, scheduled without a callback, may add to
    // the count.
    EXPECT_EQ(calls.load(), 1);
}

TEST(PlayerNode, MonoFileAt44100PlaysAtTheRightSpeedOnBothChannels) {
    qf::test::TempDir dir;
    const auto path = dir / "mono441.wav";
    qf::test::writeWav(path, qf::test::sinePcm(44100, 1, 44100)); // 1 s of 441 Hz
    PlayerRig rig;
    EXPECT_FALSE(rig.player->scheduleFile((dir / "missing.wav").string()));
    std::atomic<int> done{0};
    ASSERT_TRUE(rig.player->scheduleFile(path.string(), [&] { ++done; }));
    EXPECT_EQ(rig.player->scheduleFormat(), kStereo48);
    // Played once decoded: a loader starved by a loaded machine would count as underruns.
    ASSERT_TRUE(waitFor([&] { return !rig.player->isDecoding(); }, 30));
    rig.player->play();
    rig.start();
    // Twice the file's length, so the silence after its end is captured too.
    rig.null->pump(96000, kT0);
    EXPECT_EQ(rig.player->underruns(), 0u);
    const float* l = rig.null->captured(0);
    const float* r = rig.null->captured(1);
    std::size_t sounding = 0, first = 96000;
    for (std::size_t i = 0; i < rig.null->capturedFrames(); ++i) {
        ASSERT_EQ(l[i], r[i]) << "mono on both channels, frame " << i;
        if (std::abs(l[i]) > 1e-4f) {
            ++sounding;
            first = std::min(first, i);
        }
    }
    // Unconverted, the file would last 44100 frames and sound at 480 Hz (441 * 48000 / 44100). The
    // tolerance takes up samples near zero crossings and the converter's edges.
    EXPECT_NEAR(double(sounding), 48000.0, 60.0) << "1 s at 48 kHz";
    // Measured from 2000 frames after the first sound, away from the converter's onset.
    EXPECT_NEAR(qf::test::toneFrequency(l, first + 2000, first + 40000, kPlayerRate), 441.0, 0.5);
}
