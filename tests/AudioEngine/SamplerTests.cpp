// The sampler voices: frame-exact delayed starts, one onStop per play that
// ran out, rate clamps and bypass, conversion to the graph rate.
#include "AudioEngine/Sampler.h"

#include "Core/Log.h"
#include "PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace qf;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::shared_ptr<const DecodedTrack> dcTrack(double seconds, double rate = 48000, float value = 0.5f) {
    std::vector<float> plane(std::size_t(seconds * rate), value);
    return DecodedTrack::copyOf(plane, plane, rate);
}

struct Rig : test::PumpedEngine {
    explicit Rig(bool start = true) : PumpedEngine(48000) {
        sampler.attach(*engine);
        EXPECT_TRUE(sampler.connectVoices(*engine, format()));
        engine->attach(sampler.bus());
        EXPECT_TRUE(engine->connect(*sampler.bus(), 0, *engine->outputNode(), 0, format()));
        sampler.onStop = [this](int pad) { stops.push_back(pad); };
        if (start) {
            EXPECT_TRUE(engine->start());
        }
    }
    Sampler sampler;
    std::vector<int> stops;
};

} // namespace

TEST(Sampler, ADelayedPlayStartsOnTheExactFrame) {
    struct Row {
        double delay;
        long firstFrame;
    };
    const std::vector<Row> rows = {
        {0.5, 24000}, {0.0021, 101}, {0.002, 0}, {0.0, 0}, {-1.0, 0}, {double(kNaN), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.delay);
        Rig rig;
        rig.sampler.load(3, dcTrack(0.1));
        rig.sampler.play(3, false, row.delay);
        EXPECT_TRUE(rig.sampler.isPlaying(3));
        rig.pump(28800);
        EXPECT_NEAR(rig.firstSound(), row.firstFrame, 1);
        if (row.delay != 0.5) continue;
        EXPECT_TRUE(rig.stops.empty()) << "not before it has played out";
        EXPECT_TRUE(rig.pumpUntil([&] { return !rig.stops.empty(); }, 48000));
        rig.pumpUntil([] { return false; }, 24000);
        EXPECT_EQ(rig.stops, std::vector<int>{3});
        EXPECT_FALSE(rig.sampler.isPlaying(3));
    }
}

TEST(Sampler, OnlyThePlayThatRanOutCallsOnStop) {
    Rig rig;
    for (int pad = 0; pad < 3; ++pad) rig.sampler.load(pad, dcTrack(0.05));

    // Played twice quickly: one onStop, after the second play.
    rig.sampler.play(0, false, 0);
    rig.pump(512);
    rig.sampler.play(0, false, 0);
    // Stopped during a one-shot: none, and not playing at once.
    rig.sampler.play(1, false, 0);
    rig.pump(512);
    rig.sampler.stop(1);
    EXPECT_FALSE(rig.sampler.isPlaying(1));
    // A loop never ends by itself.
    rig.sampler.play(2, true, 0);

    rig.pumpUntil([] { return false; }, 48000); // twenty lengths of the sound
    EXPECT_EQ(rig.stops, std::vector<int>{0});
    EXPECT_FALSE(rig.sampler.isPlaying(0));
    EXPECT_TRUE(rig.sampler.isPlaying(2));
    rig.null->clearCapture();
    rig.pump(4800);
    EXPECT_EQ(rig.null->captured(0)[4799], 0.5f) << "the loop still sounds";

    rig.sampler.stopAll();
    EXPECT_FALSE(rig.sampler.isPlaying(2));
    rig.pumpUntil([] { return false; }, 9600);
    EXPECT_EQ(rig.stops.size(), 1u);
}

TEST(Sampler, LoadingNothingStopsAndEmptiesThePad) {
    Rig rig;
    rig.sampler.load(5, dcTrack(0.5));
    rig.sampler.play(5, false, 0);
    rig.pump(1024);
    rig.sampler.load(5, nullptr);
    EXPECT_FALSE(rig.sampler.isLoaded(5));
    EXPECT_FALSE(rig.sampler.isPlaying(5));
    rig.sampler.play(5, false, 0);
    EXPECT_FALSE(rig.sampler.isPlaying(5)) << "an empty pad does not play";
    rig.pumpUntil([] { return false; }, 48000);
    EXPECT_TRUE(rig.stops.empty());
}

TEST(Sampler, PadsOutsideTheRangeAreIgnored) {
    Rig rig;
    for (int pad : {-1, 8, 100}) {
        SCOPED_TRACE(pad);
        rig.sampler.load(pad, dcTrack(0.1));
        rig.sampler.play(pad, false, 0);
        rig.sampler.setLevel(pad, 0.5f);
        rig.sampler.setRate(pad, 2.0f);
        rig.sampler.stop(pad);
        EXPECT_FALSE(rig.sampler.isLoaded(pad));
        EXPECT_FALSE(rig.sampler.isPlaying(pad));
        EXPECT_EQ(rig.sampler.buffer(pad), nullptr);
    }
    for (const auto& v : rig.sampler.voices()) {
        EXPECT_FALSE(v.source);
        EXPECT_EQ(v.level->outputVolume(), 1.0f);
        EXPECT_TRUE(v.stretch->bypass());
    }
}

TEST(Sampler, WithTheEngineStoppedAPadCountsAsPlayingButIsNotStarted) {
    Rig rig(false);
    rig.sampler.load(0, dcTrack(0.1));
    rig.sampler.play(0, false, 0);
    EXPECT_TRUE(rig.sampler.isPlaying(0));
    EXPECT_FALSE(rig.sampler.voices()[0].player->isPlaying());
}

TEST(Sampler, RateIsClampedAndBypassesTheStretchNearOne) {
    struct Row {
        float given;
        float rate;
        bool bypassed;
    };
    const std::vector<Row> rows = {
        {10.0f, 4.0f, false},     {0.1f, 0.25f, false}, {1.0004f, 1.0004f, true}, {1.001f, 1.001f, false},
        {0.9996f, 0.9996f, true}, {1.0f, 1.0f, true},   {kNaN, 4.0f, false},      {2.0f, 2.0f, false},
    };
    Sampler s;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.given);
        s.setRate(2, row.given);
        EXPECT_EQ(s.voices()[2].stretch->rate(), double(row.rate));
        EXPECT_EQ(s.voices()[2].stretch->bypass(), row.bypassed);
    }
}

TEST(Sampler, LevelsAndVolumeAreClamped) {
    struct Row {
        float given, stored;
    };
    const std::vector<Row> rows = {{2.0f, 1.0f}, {-0.5f, 0.0f}, {0.3f, 0.3f}, {kNaN, 1.0f}};
    Sampler s;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.given);
        s.setLevel(7, row.given);
        EXPECT_EQ(s.voices()[7].level->outputVolume(), row.stored);
        s.setVolume(row.given);
        EXPECT_EQ(s.volume(), row.stored);
    }
}

TEST(Sampler, ASoundAtAnotherRateIsConvertedOnceAndKept) {
    Sampler s;
    s.load(0, qf::test::sineTrack(10.0, 441, 44100));
    auto b = s.voices()[0].buffer;
    ASSERT_TRUE(b) << "converted at load, not at the first play";
    EXPECT_EQ(s.buffer(0), b);
    EXPECT_EQ(b->frameCapacity(), 481024u);
    EXPECT_EQ(b->format(), audio::Format::standard(48000, 2));
    EXPECT_NEAR(double(b->frameLength()), 480000, 64);
    // 441 Hz stays 441 Hz: 882 rising and falling zero crossings a second.
    int crossings = 0;
    for (std::uint32_t i = 48001; i < 96000; ++i)
        crossings += (b->channel(0)[i - 1] < 0) != (b->channel(0)[i] < 0);
    EXPECT_NEAR(crossings, 882, 2);
    EXPECT_EQ(s.buffer(0), b) << "kept for the next play";

    s.setSampleRate(44100);
    auto same = s.buffer(0);
    ASSERT_TRUE(same);
    EXPECT_NE(same, b) << "a new graph rate rebuilds it";
    EXPECT_EQ(same->frameCapacity(), 441000u);
    EXPECT_EQ(same->frameLength(), 441000u);
    EXPECT_EQ(same->channel(1)[1234], s.voices()[0].source->rightSamples()[1234]);

    s.load(0, dcTrack(0.1));
    EXPECT_NEAR(double(s.buffer(0)->frameLength()), 4410, 64) << "a load drops the cache";
}

namespace {

// One short click at frame 0 of a second of silence.
std::shared_ptr<const DecodedTrack> clickTrack(double rate = 48000) {
    std::vector<float> plane(std::size_t(rate), 0.0f);
    for (std::size_t k = 0; k < 48; ++k)
        plane[k] = float(0.8 * std::exp(-double(k) / 8.0) * std::sin(2 * std::numbers::pi * 1500.0 * double(k) / rate));
    plane[0] = 0.8f;
    return DecodedTrack::copyOf(plane, plane, rate);
}

// The loudest captured frame (the click's peak), or -1 in silence.
long firstClick(const test::PumpedEngine& rig) {
    float peak = 0;
    long at = -1;
    for (std::uint32_t i = 0; i < rig.null->capturedFrames(); ++i)
        if (std::abs(rig.null->captured(0)[i]) > peak) {
            peak = std::abs(rig.null->captured(0)[i]);
            at = long(i);
        }
    return at;
}

} // namespace

// A start on the beat is heard on the beat also while the voice's time-pitch
// unit runs, which pulls the player ahead of the output by its latency and at
// the rate's pace (judged against the cycle's own time, such a start was
// 42 ms late at rate 1.4 and 72 ms late at 0.7). Off rate 1 the stretcher's
// own alignment still leaves the click up to about 3 ms early.
TEST(Sampler, ADelayedPlayIsHeardOnTimeAtEveryRate) {
    struct Row {
        float rate;
        long tolerance; // frames at 48 kHz
    };
    for (const Row& row : {Row{1.0f, 48}, Row{1.4f, 160}, Row{0.7f, 160}}) {
        SCOPED_TRACE(row.rate);
        Rig rig;
        rig.sampler.load(0, clickTrack());
        rig.sampler.setRate(0, row.rate);
        constexpr std::uint32_t before = 4096; // the unit engages and settles first
        for (std::uint32_t done = 0; done < before; done += 512) rig.pump(512);
        rig.sampler.play(0, false, 0.5);
        for (std::uint32_t done = 0; done < 36000; done += 512) rig.pump(512);
        const long expected = long(before) + 24000;
        EXPECT_NEAR(firstClick(rig), expected, row.tolerance) << "error " << (firstClick(rig) - expected) << " frames";
    }
}
