// The engine deck: key lock, tempo, filter, cue, retirement of swapped-out
// buffers, stems of another track, and the playhead against what is heard.
#include "AudioEngine/Deck.h"

#include "../Platform/ToneAnalysis.h"
#include "PlayerTestSupport.h"
#include "Audio/Engine.h"
#include "Audio/NullOutput.h"
#include "Audio/OutputNode.h"
#include "Core/HostClock.h"
#include "Core/MainQueue.h"
#include "zt_kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace qf;

namespace {

constexpr double kRate = 48000;
const audio::Format kF = audio::Format::standard(kRate, 2);
constexpr std::uint64_t kT0 = 10'000'000'000;

// One vector serves as left and right, so both channels are identical. The length truncates
// seconds × rate, and fn receives a frame index, not a time.
std::shared_ptr<const DecodedTrack> makeTrack(double seconds, double rate, const std::function<float(std::int64_t)>& fn) {
    std::vector<float> s(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = fn(std::int64_t(i));
    return DecodedTrack::copyOf(s, s, rate);
}

using qf::test::sineTrack;

// A deck wired as the stereo wiring does, into a hand-pumped device.
struct DeckRig {
    // The raw pointer is taken before the move, because the engine then owns the backend while the
    // tests still pump it and read its capture. Nodes are attached before they are connected.
    DeckRig() {
        auto b = std::make_unique<audio::NullOutputBackend>(2, audio::NullOutputBackend::Mode::manual);
        null = b.get();
        engine = std::make_unique<audio::Engine>(std::move(b));
        deck = std::make_unique<Deck>(0);
        for (auto n : std::vector<std::shared_ptr<audio::Node>>{deck->sourceNode(), deck->timePitch(), deck->channelEQ(),
                                                                deck->channelMixer()})
            engine->attach(n);
        EXPECT_TRUE(engine->connect(*deck->sourceNode(), *deck->timePitch(), kF));
        EXPECT_TRUE(engine->connect(*deck->timePitch(), *deck->channelEQ(), kF));
        EXPECT_TRUE(engine->connect(*deck->channelEQ(), *deck->channelMixer(), kF));
        EXPECT_TRUE(engine->connect(*deck->channelMixer(), *engine->outputNode(), kF));
        deck->setOutputSampleRate(kRate);
    }
    void start() { ASSERT_TRUE(engine->start()); }
    // The block is stamped with its start time and host moves on afterwards, so between calls host
    // is the end of the last block. 256 frames add 5.333 ms.
    void pump(std::uint32_t frames) {
        null->pump(frames, host);
        host += HostClock::fromSeconds(double(frames) / kRate);
    }
    audio::NullOutputBackend* null = nullptr;
    std::unique_ptr<audio::Engine> engine;
    std::unique_ptr<Deck> deck;
    std::uint64_t host = kT0;
};

// testNow takes no argument, so the time it returns lives in a global. The value stays from one
// test to the next.
std::atomic<std::uint64_t> gNow{0};
std::uint64_t testNow() { return gNow.load(); }
// The destructor clears the fake clock even when an ASSERT leaves the test early, so later tests
// do not read gNow.
struct ClockOverride {
    ClockOverride() { HostClock::setSourceForTesting(&testNow); }
    ~ClockOverride() { HostClock::setSourceForTesting(nullptr); }
};

} // namespace

// The correction is −1200 × log2(tempo) cents: log2(1.06) is 0.08406, which gives −100.877.
// Scratching overrides key lock for the bypass, and switching key lock off also resets the pitch.
TEST(Deck, KeyLockCancelsTheTempoPitchAndScratchingBypassesIt) {
    Deck deck(0);
    EXPECT_TRUE(deck.timePitch()->bypass()) << "made bypassed";
    deck.setKeyLock(true);
    deck.setTempo(1.06);
    EXPECT_NEAR(deck.timePitch()->pitch(), -100.877, 0.01);
    EXPECT_FALSE(deck.timePitch()->bypass());
    deck.setScratch(true, -0.5);
    EXPECT_TRUE(deck.timePitch()->bypass());
    // The new tempo has to be remembered during the scratch: the pitch expected afterwards belongs
    // to 1.03 (about −51.2 cents), not to 1.06.
    deck.setTempo(1.03); // still scratching
    EXPECT_TRUE(deck.timePitch()->bypass());
    deck.setScratch(false, 0);
    EXPECT_FALSE(deck.timePitch()->bypass());
    EXPECT_NEAR(deck.timePitch()->pitch(), -1200.0 * std::log2(1.03), 1e-9);
    deck.setKeyLock(false);
    EXPECT_TRUE(deck.timePitch()->bypass());
    EXPECT_EQ(deck.timePitch()->pitch(), 0.0);
}

TEST(Deck, InvalidTempoChangesNothing) {
    Deck deck(0);
    deck.setKeyLock(true);
    deck.setTempo(1.06);
    // A ratio of zero or below has no logarithm, and infinity or NaN would spread into the pitch.
    // Checking the pitch as well catches a refusal that comes after it was already changed.
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        deck.setTempo(bad);
        EXPECT_EQ(deck.tempoRatio(), 1.06) << bad;
        EXPECT_NEAR(deck.timePitch()->pitch(), -100.877, 0.01) << bad;
    }
}

TEST(Deck, FilterMovesTheResonantBands) {
    struct Row {
        double amount;
        bool highPassOn, lowPassOn;
        float frequency; // of the band that is on
    };
    // The expected values follow exponential sweeps: 20 × 200^0.5 = 282.843 Hz halfway up to
    // 4,000, and 20,000 × 0.01^0.5 = 2,000 Hz halfway down to 200. An amount of 3 acts as 1, and
    // NaN as the centre, with both bands off.
    const std::vector<Row> rows{{0.5, true, false, 282.843f},  {-0.5, false, true, 2000.0f}, {1.0, true, false, 4000.0f},
                                {-1.0, false, true, 200.0f},   {3.0, true, false, 4000.0f},  {0.0, false, false, 0},
                                {std::nan(""), false, false, 0}};
    Deck deck(0);
    for (const auto& row : rows) {
        deck.setFilter(row.amount);
        const auto& hp = deck.channelEQ()->band(3);
        const auto& lp = deck.channelEQ()->band(4);
        EXPECT_EQ(!hp.bypass(), row.highPassOn) << row.amount;
        EXPECT_EQ(!lp.bypass(), row.lowPassOn) << row.amount;
        if (row.highPassOn) {
            EXPECT_NEAR(hp.frequency(), row.frequency, 0.01) << row.amount;
        }
        if (row.lowPassOn) {
            EXPECT_NEAR(lp.frequency(), row.frequency, 0.01) << row.amount;
        }
    }
    EXPECT_EQ(deck.channelEQ()->band(3).filterType(), audio::EQFilterType::resonantHighPass);
    EXPECT_EQ(deck.channelEQ()->band(4).filterType(), audio::EQFilterType::resonantLowPass);
    deck.setTrim(40);
    EXPECT_EQ(deck.channelEQ()->globalGain(), 24.0f);
    deck.setEQ(Deck::killGain, 3, -6);
    EXPECT_EQ(deck.channelEQ()->band(0).gain(), -96.0f);
    EXPECT_EQ(deck.channelEQ()->band(2).gain(), -6.0f);
}

TEST(Deck, CueWhileStoppedSetsTheCuePointWhileItPlaysReturnsThere) {
    DeckRig rig;
    rig.deck->load(sineTrack(20, 440));
    rig.start();
    rig.deck->seek(12.5);
    rig.pump(256);
    rig.deck->cue();
    EXPECT_NEAR(rig.deck->cuePoint(), 12.5, 1e-6);
    rig.deck->play();
    rig.pump(48000);
    EXPECT_GT(rig.deck->currentTime(), 13.0);
    // While playing, cue stops the deck and returns to the stored point instead of storing about
    // 13.5 s as a new one.
    rig.deck->cue();
    EXPECT_FALSE(rig.deck->isPlaying());
    rig.pump(4800);
    EXPECT_NEAR(rig.deck->currentTime(), 12.5, 1e-3);

    struct Row {
        double seekTo, expect;
    };
    // Targets are clamped to the track. It has 20 × 44,100 = 882,000 frames, so 99 s lands on the
    // last one, index 881,999, not on the end itself.
    for (const Row& row : std::vector<Row>{{-3, 0}, {7.25, 7.25}, {99, 20.0 - 1.0 / 44100}}) {
        rig.deck->seek(row.seekTo);
        rig.pump(256);
        EXPECT_NEAR(rig.deck->currentTime(), row.expect, 1e-6) << row.seekTo;
    }
    rig.deck->setCuePoint(-4);
    EXPECT_EQ(rig.deck->cuePoint(), 0.0);
}

TEST(Deck, KeyLockKeepsThePitchOfATrackPlayedFaster) {
    struct Row {
        bool keyLock;
        double expectHz;
    };
    for (const Row& row : std::vector<Row>{{true, 440.0}, {false, 440.0 * 1.06}}) {
        DeckRig rig;
        rig.deck->load(sineTrack(4, 440));
        rig.deck->setTempo(1.06);
        rig.deck->setKeyLock(row.keyLock);
        rig.start();
        rig.null->setCaptureCapacity(96000);
        rig.deck->play();
        rig.pump(96000);
        // The first half second is skipped to leave out the start. The range of 420 to 480 Hz
        // holds both 440 and 466.4, so a wrong key lock shows up as the other frequency.
        EXPECT_NEAR(qf::test::peakFrequency(rig.null->captured(0), 24000, 96000, kRate, 420, 480), row.expectHz, 1.0)
            << (row.keyLock ? "key lock" : "no key lock");
    }
}

TEST(Deck, CurrentTimeMatchesTheClickHeardWithAndWithoutKeyLock) {
    ClockOverride clock;
    // A click every 0.5 s of the track; the deck plays at 1.06.
    constexpr std::int64_t kEvery = 24000, kOffset = 1000;
    // Clicks are one frame long, at frames 1,000, 25,000, 49,000 and so on. At 1.06 they come
    // about 22,642 output frames apart, and 4 s of output use 4.24 s of the 6 s track.
    auto track = makeTrack(6, kRate, [](std::int64_t i) { return i % kEvery == kOffset ? 0.9f : 0.0f; });
    for (bool keyLock : {true, false}) {
        // Pass 1: where each click is heard. Pass 2 (identical render): the
        // playhead at that moment, while the snapshot is recent enough.
        std::vector<std::size_t> heard;
        for (int pass = 0; pass < 2; ++pass) {
            DeckRig rig;
            rig.deck->load(track);
            rig.deck->setTempo(1.06);
            rig.deck->setKeyLock(keyLock);
            rig.start();
            rig.null->setCaptureCapacity(4 * 48000);
            rig.deck->play();
            std::size_t checked = 0;
            for (int block = 0; block < 4 * 48000 / 256; ++block) {
                rig.pump(256);
                if (pass == 0) continue;
                const ZTDeckSnapshot s = zt_deck_snapshot(rig.deck->kernel());
                for (std::size_t k = 0; k < heard.size(); ++k) {
                    // Captured frame 0 is heard at kT0, since the rig is new and play came before
                    // the first pump. k is both the index in heard and the number of the click, so
                    // no click may be left out of that vector.
                    const std::uint64_t at = kT0 + HostClock::fromSeconds(double(heard[k]) / kRate);
                    const double gap = (double(at) - double(s.hostTime)) / 1e9;
                    // Snapshots come one block, 5.333 ms, apart, so a window of 6 ms is wide
                    // enough not to step over a click.
                    if (gap < -0.006 || gap > 0.0) continue; // the snapshot just passed it
                    gNow = at;
                    const double clickTime = double(k * kEvery + kOffset) / kRate;
                    EXPECT_NEAR(rig.deck->currentTime(), clickTime, 0.0015)
                        << (keyLock ? "key lock" : "no key lock") << ", click " << k;
                    ++checked;
                }
            }
            if (pass == 0) {
                const float* out = rig.null->captured(0);
                for (std::size_t k = 0;; ++k) {
                    const double expectedFrame = double(k * kEvery + kOffset) / 1.06;
                    // The search reaches 5,000 frames past the expected place and must stay inside
                    // the capture. The last click that fits is k = 8, near frame 182,075, so nine
                    // are measured.
                    if (expectedFrame + 6000 > 4 * 48000) break;
                    // Processing can delay a click, so the window extends further after the
                    // expected frame than before it. Its 5,500 frames are far fewer than the click
                    // spacing, so a neighbour cannot be taken for this one.
                    const auto from = std::size_t(std::max(0.0, expectedFrame - 500));
                    heard.push_back(qf::test::peakFrame(out, from, std::size_t(expectedFrame + 5000)));
                    EXPECT_GT(std::abs(out[heard.back()]), 0.15f) << "click " << k << " is there";
                }
            } else {
                // Without this count the second pass would succeed even if no snapshot fell in the
                // window.
                EXPECT_GE(checked, heard.size() - 1) << (keyLock ? "key lock" : "no key lock");
            }
        }
    }
}

TEST(Deck, ReplacedTrackGoesAtTheFirstDrainAfterTheEpochMoves) {
    DeckRig rig;
    auto a = sineTrack(1, 440);
    std::weak_ptr<const DecodedTrack> wa = a;
    // The move leaves the test with a weak pointer alone; a strong one kept here would hold the
    // track alive and wa could not expire.
    rig.deck->load(std::move(a));
    rig.start();
    rig.deck->play();
    rig.pump(512);
    rig.deck->load(sineTrack(1, 330));
    EXPECT_EQ(rig.deck->retiredCount(), 1u);
    // The drain at 0.1 s must keep the old track, as a render could still be reading it. Once 256
    // frames are pumped, time goes to 0.15 s and then to 0.2 s, where the next drain frees it.
    MainQueue::advance(0.1);
    EXPECT_FALSE(wa.expired()) << "no render has completed since the swap";
    rig.pump(256);
    MainQueue::advance(0.05);
    EXPECT_FALSE(wa.expired()) << "not before the drain";
    MainQueue::advance(0.05);
    EXPECT_TRUE(wa.expired()) << "at the first drain after the epoch moved";
    EXPECT_EQ(rig.deck->retiredCount(), 0u);

    // With the engine stopped no render can be reading the old track, so load lets go of it
    // without waiting for a drain.
    rig.engine->stop();
    std::weak_ptr<const DecodedTrack> wb = rig.deck->track();
    rig.deck->load(sineTrack(1, 220));
    EXPECT_TRUE(wb.expired()) << "engine stopped: at once";
}

TEST(Deck, StemsOfThePreviousTrackAreIgnored) {
    DeckRig rig;
    auto a = sineTrack(1, 440);
    // Stems belong to the track object they were made from, and setStems ignores a set that does
    // not match the loaded one. Stems that arrive late therefore cannot play over a newer track.
    auto stemsA = StemBuffers::make(a, true);
    ASSERT_TRUE(stemsA);
    Deck& deck = *rig.deck;
    deck.setStems(stemsA);
    EXPECT_FALSE(deck.stems()) << "no track loaded";
    deck.load(a);
    deck.setStems(stemsA);
    EXPECT_EQ(deck.stems(), stemsA);
    auto b = sineTrack(1, 330);
    deck.load(b);
    EXPECT_FALSE(deck.stems()) << "a load detaches stems";
    deck.setStems(stemsA);
    EXPECT_FALSE(deck.stems()) << "made for the previous track";
    auto stemsB = StemBuffers::make(b, false);
    deck.setStems(stemsB);
    EXPECT_EQ(deck.stems(), stemsB);
}

TEST(Deck, PlayRestartsAnEndedTrackAndResumesMidTrack) {
    ClockOverride clock; // "now" is the end of the last block pumped
    DeckRig rig;
    rig.deck->load(sineTrack(0.5, 440, kRate));
    rig.start();
    rig.deck->play();
    // The track has 24,000 frames, so 30,000 run past its end and the deck stops by itself.
    rig.pump(30000);
    EXPECT_FALSE(rig.deck->isPlaying()) << "ran into the end";
    rig.deck->play();
    rig.pump(2400);
    gNow = rig.host;
    EXPECT_NEAR(rig.deck->currentTime(), 0.05, 0.001) << "from the beginning";
    rig.deck->pause();
    rig.pump(2400);
    const double held = rig.deck->currentTime();
    rig.deck->play();
    rig.pump(2400);
    gNow = rig.host;
    EXPECT_NEAR(rig.deck->currentTime(), held + 0.05, 0.001) << "resumed";
}

TEST(DeckDeathTest, KernelAllocationFailureEndsTheProgram) {
    // The threadsafe style starts the test program anew for the child, which matters when other
    // threads may be running. The failing allocator is installed inside the death statement, so it
    // affects the child and needs no reset here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Deck::setKernelAllocatorForTesting([]() -> ZTDeck* { return nullptr; });
            Deck deck(1);
        },
        "Quillfen Pro: unable to allocate deck kernel");
}

namespace {

// The deck's kernel rendered by hand (no engine), 48 kHz tracks: seconds ×
// 48,000 = frames.
double framesAt(const Deck& deck) { return zt_deck_snapshot(deck.kernel()).position; }

// The output goes to buffers that are overwritten block by block; what counts is the moved
// position. The last block takes the rest: 1 s is 187 blocks of 256 frames and one of 128.
void renderKernel(Deck& deck, double seconds) {
    std::vector<float> l(256), r(256);
    for (auto n = std::int64_t(seconds * kRate); n > 0; n -= 256)
        zt_deck_render(deck.kernel(), l.data(), r.data(), std::uint32_t(std::min<std::int64_t>(n, 256)), 0);
}

// The kernel takes a seek during a render, so one frame is rendered. On a stopped deck this leaves
// the position at the target; call it before play.
void placeAt(Deck& deck, double seconds) {
    deck.seek(seconds);
    renderKernel(deck, 1.0 / kRate);
}

} // namespace

TEST(Deck, PlayWithinTwoFramesOfTheEndRestartsAndResumesBefore) {
    struct Row {
        std::int64_t fromEnd; // frames before frameCount
        bool restarts;
    };
    // With fromEnd 2 the deck stands at 47,998 of 48,000 frames and play goes back to 0; with 3 it
    // stands at 47,997 and plays on. One frame is rendered after play so that the snapshot shows
    // the outcome.
    for (const Row row : {Row{1, true}, Row{2, true}, Row{3, false}, Row{100, false}}) {
        SCOPED_TRACE(row.fromEnd);
        Deck deck(0);
        deck.load(makeTrack(1.0, kRate, [](std::int64_t) { return 0.5f; }));
        placeAt(deck, double(48000 - row.fromEnd) / kRate);
        ASSERT_EQ(framesAt(deck), double(48000 - row.fromEnd));
        deck.play();
        zt_deck_render(deck.kernel(), std::vector<float>(1).data(), std::vector<float>(1).data(), 1, 0);
        if (row.restarts)
            EXPECT_LT(framesAt(deck), 2.0);
        else
            EXPECT_GE(framesAt(deck), double(48000 - row.fromEnd));
    }
}

TEST(Deck, ALoopWithEqualBoundsIsIgnored) {
    Deck deck(0);
    deck.load(makeTrack(4.0, kRate, [](std::int64_t) { return 0.5f; }));
    deck.setLoop({1.0, 1.5}, true);
    deck.setLoop({2.0, 2.0}, true);
    ASSERT_TRUE(deck.loop());
    EXPECT_EQ(deck.loop()->lower, 1.0);
    EXPECT_EQ(deck.loop()->upper, 1.5);
    // From 1.2 s, one second of playback wraps twice in the 0.5 s loop and ends near 1.2 s again;
    // without a loop it would reach 2.2 s.
    placeAt(deck, 1.2);
    deck.play();
    renderKernel(deck, 1.0);
    EXPECT_GE(framesAt(deck), 1.0 * kRate) << "the kernel still loops 1–1.5 s";
    EXPECT_LT(framesAt(deck), 1.5 * kRate);
}

TEST(Deck, RollsAndSlicesLoopThenEndRollRestoresTheStoredLoopOrClears) {
    struct Row {
        const char* name;
        bool slice;
        bool storedLoop;
    };
    for (const Row row : {Row{"roll, loop stored", false, true}, Row{"roll, no loop", false, false},
                          Row{"slice, loop stored", true, true}, Row{"slice, no loop", true, false}}) {
        SCOPED_TRACE(row.name);
        Deck deck(0);
        deck.load(makeTrack(10.0, kRate, [](std::int64_t) { return 0.5f; }));
        if (row.storedLoop) deck.setLoop({3.0, 3.5}, true);
        placeAt(deck, 1.0);
        deck.play();
        // A roll loops 0.25 s from where playback is; a slice jumps to 2 s.
        const double from = row.slice ? 2.0 : 1.0;
        if (row.slice)
            deck.beginSlice({2.0, 2.25});
        else
            deck.beginRoll({1.0, 1.25});
        // 0.6 s is two full turns of the 0.25 s range and 0.1 s more, so a roll ends near 1.1 s
        // and a slice near 2.1 s.
        renderKernel(deck, 0.6);
        EXPECT_GE(framesAt(deck), from * kRate);
        EXPECT_LT(framesAt(deck), (from + 0.25) * kRate);
        deck.endRoll();
        renderKernel(deck, 256.0 / kRate);
        // Back where playback would have been: 1 s + 0.6 s + one block.
        EXPECT_NEAR(framesAt(deck), 1.6 * kRate + 256 + 1, 2.0);
        // The stored loop lies ahead of the playhead until now. With it, playback wraps at 3.5 s
        // twice and ends just after 3.0 s; without it, just after 4 s.
        renderKernel(deck, 2.4); // to 4 s
        if (row.storedLoop) {
            EXPECT_GE(framesAt(deck), 3.0 * kRate) << "the stored loop is back";
            EXPECT_LT(framesAt(deck), 3.5 * kRate);
        } else {
            EXPECT_GT(framesAt(deck), 3.9 * kRate) << "no loop left behind";
        }
    }
}

TEST(Deck, FXGridIsConvertedWithTheTrackRate) {
    // A trans gate of one beat: open in the first half of each beat. Beats
    // of 0.5 s from an anchor at 0.1 s, in a 44.1 kHz track played at 48 kHz:
    // closed from 0.35 to 0.6 s of the track, open from 0.1 to 0.35.
    Deck deck(0);
    deck.load(makeTrack(2.0, 44100, [](std::int64_t) { return 0.5f; }));
    ZTFX* fx = zt_deck_fx(deck.kernel());
    zt_fx_set_slot(fx, 0, ZT_FX_TRANS, true);
    deck.setFXAmount(1.0);
    deck.setFXBeats(1.0);
    // Anchor and beat arrive in seconds and become track frames: 4,410 and 22,050. At 0.45 s the
    // track is at frame 19,845, so the phase is (19,845 − 4,410) / 22,050 = 0.7, in the closed
    // half.
    deck.setFXGrid(120, 0.1, 0.5);
    deck.play();
    std::vector<float> l(48128), r(48128);
    for (std::size_t at = 0; at < l.size(); at += 256)
        zt_deck_render(deck.kernel(), l.data() + at, r.data() + at, 256, 0);
    // The track advances 44,100 / 48,000 × 48,000 frames a second: seconds
    // of the track and of the output agree.
    EXPECT_NEAR(l[std::size_t(0.30 * kRate)], 0.5f, 0.01f) << "open at 0.30 s (beat phase 0.4)";
    EXPECT_NEAR(l[std::size_t(0.45 * kRate)], 0.0f, 0.01f) << "closed at 0.45 s (beat phase 0.7)";
    EXPECT_NEAR(l[std::size_t(0.70 * kRate)], 0.5f, 0.01f) << "open at 0.70 s (beat phase 1.2)";
}

TEST(Deck, PlayRightAfterASeekOnAnEndedDeckStartsAtTheSeek) {
    ClockOverride clock;
    DeckRig rig;
    rig.deck->load(sineTrack(0.5, 440, kRate));
    rig.start();
    rig.deck->play();
    rig.pump(30000);
    ASSERT_FALSE(rig.deck->isPlaying()) << "ran into the end";
    // The last rendered position is still the end, so play must go by the pending seek; otherwise
    // it would restart at zero and the reading would be 0.05 s.
    rig.deck->seek(0.2);
    rig.deck->play(); // the render has not taken the seek yet
    rig.pump(2400);
    gNow = rig.host;
    EXPECT_NEAR(rig.deck->currentTime(), 0.25, 0.001);
}

TEST(Deck, AJumpMovesThePlayheadRelativelyAndIgnoresNonFiniteOffsets) {
    ClockOverride clock;
    DeckRig rig;
    rig.deck->load(sineTrack(2.0, 440, kRate));
    rig.start();
    rig.deck->seek(1.0);
    rig.pump(256);
    rig.deck->jump(-0.25);
    // The render has not taken the first jump yet, so ignoring the NaN also means leaving that
    // pending jump in place: 1.0 − 0.25 = 0.75.
    rig.deck->jump(std::numeric_limits<double>::quiet_NaN());
    rig.pump(256);
    gNow = rig.host;
    EXPECT_NEAR(rig.deck->currentTime(), 0.75, 1e-9);
    rig.deck->jump(-5);
    rig.pump(256);
    EXPECT_EQ(rig.deck->currentTime(), 0.0);
}

// The track under a roll runs on inside the stored loop, as on a twin deck
// that never rolled, also when a second roll is pressed over the first.
TEST(Deck, ARollInsideTheStoredLoopReturnsWhereTheLoopWouldBe) {
    ClockOverride clock;
    DeckRig rolled, twin;
    for (DeckRig* rig : {&rolled, &twin}) {
        rig->deck->load(sineTrack(4.0, 440, kRate));
        rig->start();
        rig->deck->setLoop({1.0, 1.5}, true);
        rig->deck->seek(1.0);
        rig->deck->play();
        rig->pump(4800);
    }
    rolled.deck->beginRoll({1.2, 1.25});
    for (int k = 0; k < 20; ++k) {
        // One roll ends and the next begins with no render between them. The position under the
        // roll must survive this handover, or the second roll would return to a place within the
        // first.
        if (k == 10) {
            rolled.deck->endRoll();
            rolled.deck->beginRoll({1.3, 1.325});
        }
        rolled.pump(4800);
        twin.pump(4800);
    }
    // From 1.0 s the twin has played 0.1 s and 2 s, with one block to come. Four turns of the 0.5
    // s loop drop out, which leaves both decks at about 1.105 s.
    rolled.deck->endRoll();
    rolled.pump(256);
    twin.pump(256);
    gNow = twin.host;
    EXPECT_NEAR(rolled.deck->currentTime(), twin.deck->currentTime(), 1e-9);
    EXPECT_GE(rolled.deck->currentTime(), 1.0);
    EXPECT_LE(rolled.deck->currentTime(), 1.5);
    EXPECT_TRUE(rolled.deck->isLoopActive());
}
