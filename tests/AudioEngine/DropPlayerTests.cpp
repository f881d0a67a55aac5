// The drop and preview players: one file at a time, one callback for the
// file that actually played out, reconnection for the file's channels.
#include "AudioEngine/DropPlayer.h"

#include "../Platform/MediaFixtures.h"
#include "PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

using namespace qf;

namespace {

// Wires player to mixer to output and starts the engine before a test body runs. The checks in the
// constructor are EXPECT because the ASSERT macros return from the function, which a constructor
// does not allow. As a member of the derived type, `drops` is destroyed before the base part that
// holds the engine.
struct Rig : qf::test::PumpedEngine {
    explicit Rig(std::uint32_t captureFrames = 96000) : PumpedEngine(captureFrames) {
        engine->attach(drops.player());
        engine->attach(drops.mixer());
        EXPECT_TRUE(engine->connect(*drops.player(), *drops.mixer(), std::nullopt));
        EXPECT_TRUE(engine->connect(*drops.mixer(), 0, *engine->outputNode(), 0, format()));
        EXPECT_TRUE(engine->start());
    }
    DropPlayer drops;
};

// The frame count is seconds times rate, cut to a whole number: 0.5 s at 44100 Hz gives 22050
// frames.
std::filesystem::path wav(const qf::test::TempDir& dir, const std::string& name, double seconds, int channels = 2,
                          int rate = 48000) {
    const auto path = dir / name;
    qf::test::writeWav(path, qf::test::sinePcm(std::int64_t(seconds * rate), channels, rate));
    return path;
}

} // namespace

TEST(DropPlayer, PlayingBBeforeAEndsRunsOnlyBsCallbackOnce) {
    qf::test::TempDir dir;
    Rig rig;
    const auto a = wav(dir, "a.wav", 1.0), b = wav(dir, "b.wav", 0.2);
    int aDone = 0, bDone = 0;
    ASSERT_TRUE(rig.drops.play(a, [&] { ++aDone; }));
    EXPECT_TRUE(rig.drops.isPlaying());
    EXPECT_EQ(rig.drops.playingURL(), a);
    // A condition that is never true makes the pump use up its whole budget. 9600 frames is 0.2 s,
    // so A is still well inside its one second when B replaces it.
    rig.pumpUntil([] { return false; }, 9600);
    ASSERT_TRUE(rig.drops.play(b, [&] { ++bDone; }));
    EXPECT_EQ(rig.drops.playingURL(), b);
    EXPECT_TRUE(rig.pumpUntil([&] { return bDone > 0; }, 96000)) << "B's callback never came";
    EXPECT_FALSE(rig.drops.isPlaying()) << "false once played back, whatever the node says";
    // The node goes on playing after the file has ended, so the drop player's own answer cannot
    // simply be passed on from the node.
    EXPECT_TRUE(rig.drops.player()->isPlaying());
    EXPECT_FALSE(rig.drops.playingURL());
    rig.pumpUntil([] { return false; }, 96000); // long past A's end
    EXPECT_EQ(aDone, 0);
    EXPECT_EQ(bDone, 1);
}

TEST(DropPlayer, StopSilencesAtOnceAndNoCallbackRuns) {
    qf::test::TempDir dir;
    Rig rig;
    const auto a = wav(dir, "a.wav", 0.5);
    int done = 0;
    ASSERT_TRUE(rig.drops.play(a, [&] { ++done; }));
    // Waiting for real sound first makes the stop act on a file that is already audible, not on
    // one still about to start.
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.firstSound() >= 0; }, 24000)) << "the file never sounded";
    rig.drops.stop();
    EXPECT_FALSE(rig.drops.isPlaying());
    EXPECT_FALSE(rig.drops.playingURL());
    // The sound captured before the stop has to go, or `firstSound` would find it and the silence
    // check would mean nothing.
    rig.null->clearCapture();
    rig.pumpUntil([] { return false; }, 48000);
    EXPECT_EQ(rig.firstSound(), -1) << "silent after the stop";
    EXPECT_EQ(done, 0);
}

TEST(DropPlayer, AnUnreadableFileFailsAndTheOtherFileKeepsPlaying) {
    qf::test::TempDir dir;
    Rig rig;
    const auto a = wav(dir, "a.wav", 0.3);
    const auto garbage = dir / "broken.wav";
    std::ofstream(garbage) << "this is not a wave file";
    int aDone = 0, otherDone = 0;
    ASSERT_TRUE(rig.drops.play(a, [&] { ++aDone; }));
    rig.pumpUntil([] { return false; }, 4800);
    // Only the first of these exists on disk. Each failed call must leave A's playback, its URL
    // and its pending callback as they were.
    for (const auto& bad : {garbage, dir / "missing.wav", dir / "notes.txt"}) {
        SCOPED_TRACE(bad.filename().string());
        auto r = rig.drops.play(bad, [&] { ++otherDone; });
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().description().find(bad.filename().string()), std::string::npos)
            << r.error().description();
        EXPECT_TRUE(rig.drops.isPlaying());
        EXPECT_EQ(rig.drops.playingURL(), a);
    }
    EXPECT_TRUE(rig.pumpUntil([&] { return aDone > 0; }, 96000)) << "A's callback survives";
    EXPECT_EQ(aDone, 1);
    EXPECT_EQ(otherDone, 0);
}

TEST(DropPlayer, AMono44kFileIsReconnectedInItsChannelsAndPlaysAtItsSpeed) {
    qf::test::TempDir dir;
    Rig rig;
    const auto mono = wav(dir, "mono.wav", 0.5, 1, 44100);
    int done = 0;
    ASSERT_TRUE(rig.drops.play(mono, [&] { ++done; }));
    EXPECT_EQ(rig.engine->outputFormat(*rig.drops.player(), 0), audio::Format::standard(48000, 1));
    ASSERT_TRUE(rig.pumpUntil([&] { return done > 0; }, 96000));
    // Measures the span between the first and last frame louder than 1e-4. The 22050 source frames
    // must become 24000 at 48 kHz; played without rate conversion they would span about 22050, far
    // outside the tolerance of 60.
    long first = -1, last = -1;
    bool same = true;
    for (std::uint32_t i = 0; i < rig.null->capturedFrames(); ++i) {
        const float l = rig.null->captured(0)[i], r = rig.null->captured(1)[i];
        same &= (l == r);
        if (std::abs(l) > 1e-4f) {
            if (first < 0) first = long(i);
            last = long(i);
        }
    }
    EXPECT_TRUE(same) << "the mixer spreads mono onto both channels";
    EXPECT_NEAR(double(last - first), 24000, 60) << "half a second at the graph rate";

    // Going back to stereo shows that the connection follows each new file and does not stay at
    // one channel.
    const auto stereo = wav(dir, "stereo.wav", 0.1);
    ASSERT_TRUE(rig.drops.play(stereo));
    EXPECT_EQ(rig.engine->outputFormat(*rig.drops.player(), 0), audio::Format::standard(48000, 2));
}

TEST(DropPlayer, VolumeIsClampedToUnitRange) {
    struct Row {
        float given, stored;
    };
    // NaN has no nearest limit, so it needs its own rule: it gives full volume. The values are
    // exact in binary, which allows the plain equality checks below.
    const std::vector<Row> rows = {{2.0f, 1.0f}, {-1.0f, 0.0f}, {0.25f, 0.25f},
                                   {std::numeric_limits<float>::quiet_NaN(), 1.0f}};
    DropPlayer p;
    for (const Row& row : rows) {
        p.setVolume(row.given);
        EXPECT_EQ(p.volume(), row.stored) << "given " << row.given;
        EXPECT_EQ(p.mixer()->outputVolume(), row.stored);
    }
}
