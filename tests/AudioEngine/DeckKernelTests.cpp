// Deck kernel: fades, seeks, ends, loops, rolls, scratching, stems, snapshot.
#include "KernelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

using namespace qf::test;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// DC 0.5 on the left, a ramp on the right: right / left × frames recovers the
// read position of every output frame whatever the fade level.
std::unique_ptr<TestTrack> positionTrack(std::int64_t frames) {
    // Both channels pass through the same fade, so their ratio cancels the level. With 96000
    // frames, frame 48000 holds 0.5 and 0.25, and 0.25 / 0.5 × 96000 gives 48000 back.
    return std::make_unique<TestTrack>(frames, 48000.0, [frames](std::int64_t i, int ch) {
        return ch == 0 ? 0.5f : float(0.5 * double(i) / double(frames));
    });
}

// Divides by the left sample, so it is only meaningful on a frame that sounds. Callers stop before
// the silent frame between the fades, start after it, or skip zeros.
double readPosition(const Block& b, std::size_t i, std::int64_t frames) {
    return double(b.right[i]) / double(b.left[i]) * double(frames);
}

// Checks one seek on a running deck sample by sample, in three stages: the fade-out at the old
// position, one silent frame where the jump happens, and the fade-in at the target. The track and
// the deck both run at 48000, so one output frame is one track frame.
TEST(DeckKernel, SeekWhilePlayingFadesOutJumpsAndFadesIn) {
    const std::int64_t N = 96000;
    auto track = positionTrack(N);
    auto deck = makeDeck();
    zt_deck_swap_track(deck.get(), &track->view);
    placeAt(deck.get(), 1000);
    zt_deck_set_playing(deck.get(), true);
    render(deck.get(), 1024); // fully faded in
    const double before = position(deck.get());
    // The position advances from the first frame of the fade-in, so 1000 becomes exactly 2024. The
    // later checks measure from this value.
    ASSERT_DOUBLE_EQ(before, 1000 + 1024);

    zt_deck_request_seek(deck.get(), 50000);
    Block b = render(deck.get(), 1024);

    // Falls: strictly decreasing to the first silent frame, 192 ± 1 frames.
    std::size_t zero = 0;
    while (zero < b.left.size() && b.left[zero] != 0.0f) ++zero;
    // Without this guard a missing fade-out would leave the index at the block size, and the
    // comparisons below would read past the end of the vector.
    ASSERT_LT(zero, b.left.size()) << "never faded out";
    // The index counts from 0, so a first silent frame at index 191 is the 192nd frame of the
    // fade, or 4 ms at 48000.
    EXPECT_NEAR(double(zero + 1), 192.0, 1.0);
    for (std::size_t i = 1; i < zero; ++i) EXPECT_LT(b.left[i], b.left[i - 1]) << "frame " << i;
    // The old position keeps moving while it fades out.
    for (std::size_t i = 0; i < zero; ++i) EXPECT_NEAR(readPosition(b, i, N), before + double(i), 0.05);

    // Jumps, then rises back to full level within another 192 ± 1 frames.
    std::size_t full = zero + 1;
    while (full < b.left.size() && b.left[full] != 0.5f) ++full;
    // Full level is compared exactly: the fade must land on 0.5 itself and not merely come close
    // to it. The block of 1024 leaves room for both fades, about 384 frames together.
    ASSERT_LT(full, b.left.size()) << "never faded back in";
    EXPECT_NEAR(double(full - zero), 192.0, 1.0);
    for (std::size_t i = zero + 2; i <= full; ++i) EXPECT_GT(b.left[i], b.left[i - 1]) << "frame " << i;
    // The silent frame uses up nothing of the target: the first sounding frame after it reads
    // 50000, the next 50001. That is the reason for the extra minus 1.
    for (std::size_t i = zero + 1; i < b.left.size(); ++i)
        EXPECT_NEAR(readPosition(b, i, N), 50000.0 + double(i - zero - 1), 0.05) << "frame " << i;
}

// A stopped deck has nothing to fade out, so the next render takes a seek at once. The position is
// compared exactly because 256 rendered frames must not move it.
TEST(DeckKernel, SeekTargetsOfAStoppedDeck) {
    const std::int64_t N = 48000;
    // The requests of a row are posted in order before a single render, so the row shows which of
    // them that render keeps.
    struct Row {
        const char* name;
        std::vector<double> requests;
        double expected;
    };
    // In the last two rows an ignored value must also leave the earlier request in place. The
    // expected 3000 tells this apart from a dropped queue, which would leave the deck at 777.
    const std::vector<Row> rows = {
        {"one seek", {12000}, 12000},
        {"second of two wins", {1000, 5000}, 5000},
        {"fractional target", {2500.25}, 2500.25},
        {"before the start clamps to 0", {-500}, 0},
        {"past the end clamps to the last frame", {1e9}, double(N - 1)},
        {"NaN is ignored", {3000, kNaN}, 3000},
        {"infinity is ignored", {3000, kInf, -kInf}, 3000},
    };
    auto track = TestTrack::dc(N, 0.5f);
    for (const Row& row : rows) {
        auto deck = makeDeck();
        zt_deck_swap_track(deck.get(), &track->view);
        placeAt(deck.get(), 777);
        for (double r : row.requests) zt_deck_request_seek(deck.get(), r);
        Block b = render(deck.get(), 256);
        EXPECT_EQ(position(deck.get()), row.expected) << row.name;
        EXPECT_TRUE(std::all_of(b.left.begin(), b.left.end(), [](float x) { return x == 0.0f; }))
            << row.name << ": a stopped deck seeks without sound";
    }
}

// A seek posted to a sounding deck waits for the fade-out to finish. One posted in the meantime
// must take its place, so that the first target is not heard even briefly.
TEST(DeckKernel, SeekPostedDuringTheFadeReplacesTheWaitingTarget) {
    const std::int64_t N = 96000;
    auto track = positionTrack(N);
    auto deck = makeDeck();
    zt_deck_swap_track(deck.get(), &track->view);
    placeAt(deck.get(), 1000);
    zt_deck_set_playing(deck.get(), true);
    render(deck.get(), 1024);
    zt_deck_request_seek(deck.get(), 10000);
    render(deck.get(), 64); // still fading out
    zt_deck_request_seek(deck.get(), 40000);
    // About 128 of the 192 fade-out frames are left at this point, so the new target plays for
    // roughly the last 896 frames of the block.
    Block b = render(deck.get(), 1024);
    for (std::size_t i = 0; i < b.left.size(); ++i) {
        if (b.left[i] == 0.0f) continue;
        const double p = readPosition(b, i, N);
        // The window covers what the replaced target could have played from 10000 on. The old
        // position, still fading out, lies near 2100 to 2200 and cannot be mistaken for it.
        EXPECT_FALSE(p > 9000 && p < 12000) << "frame " << i << " played the replaced target";
    }
    const double end = position(deck.get());
    // The deck should stand near 40000 + 1024 - 128 = 40896. The bounds are wide because the exact
    // length of the fade is checked in another test.
    EXPECT_GT(end, 40000);
    EXPECT_LT(end, 40000 + 1024);
}

// Forward playback is the case that sets `ended`. The last frame, 4799, serves as a stop and is
// not sounded, and the deck stops itself without a fade.
TEST(DeckKernel, PlayingIntoTheLastFrameEndsAtOnce) {
    const std::int64_t N = 4800;
    auto track = TestTrack::dc(N, 0.5f);
    auto deck = makeDeck();
    zt_deck_swap_track(deck.get(), &track->view);
    placeAt(deck.get(), 4000);
    zt_deck_set_playing(deck.get(), true);
    Block b = render(deck.get(), 1024);

    // Full level up to the end, then silence: no fade-out ramp.
    std::size_t lastSound = 0;
    for (std::size_t i = 0; i < b.left.size(); ++i)
        if (b.left[i] != 0.0f) lastSound = i;
    EXPECT_EQ(b.left[lastSound], 0.5f);
    // Output frame i reads track frame 4000 + i, so the last sound is at index 798, which reads
    // frame 4798. By then the 192 frames of fade-in are long over, hence the exact 0.5 above.
    EXPECT_EQ(lastSound, std::size_t(N - 2 - 4000)); // the frame read just before the last one
    for (std::size_t i = lastSound + 1; i < b.left.size(); ++i) ASSERT_EQ(b.left[i], 0.0f) << "frame " << i;

    const ZTDeckSnapshot s = zt_deck_snapshot(deck.get());
    EXPECT_TRUE(s.ended);
    EXPECT_FALSE(s.playing);
    // The stop made by the render must also reach the control side, so the snapshot and the direct
    // query have to agree.
    EXPECT_FALSE(zt_deck_is_playing(deck.get()));
    EXPECT_EQ(s.position, double(N - 1));
    EXPECT_EQ(s.velocity, 0.0);

    // Starting again clears `ended`; so does a seek.
    zt_deck_set_playing(deck.get(), true);
    // The flag has to drop with the call itself, before any render. The same holds for the seek
    // further down.
    EXPECT_FALSE(zt_deck_snapshot(deck.get()).ended);
    // The deck still stands on the last frame, so this start runs into the end again straight away
    // and sets the flag once more.
    render(deck.get(), 256);
    EXPECT_TRUE(zt_deck_snapshot(deck.get()).ended);
    zt_deck_request_seek(deck.get(), 0);
    EXPECT_FALSE(zt_deck_snapshot(deck.get()).ended);
}

// The counterpart of the previous test: reaching an end in these ways holds the position there but
// neither stops the deck nor marks it as ended.
TEST(DeckKernel, BackwardsOrScratchingIntoAnEndOnlyClamps) {
    const std::int64_t N = 4800;
    struct Row {
        const char* name;
        double start;
        double rate;
        bool scratch;
        double scratchVelocity;
        double expected;
    };
    // Each row has less than 310 frames to go and 2048 to render. Even the scratch rows arrive,
    // although their speed has to build up from 0 first.
    const std::vector<Row> rows = {
        {"playing backwards into the start", 300, -1.0, false, 0, 0},
        {"scratching forwards into the end", 4500, 1.0, true, 1.0, double(N - 1)},
        {"scratching backwards into the start", 300, 1.0, true, -1.0, 0},
    };
    auto track = TestTrack::dc(N, 0.5f);
    for (const Row& row : rows) {
        auto deck = makeDeck();
        zt_deck_swap_track(deck.get(), &track->view);
        placeAt(deck.get(), row.start);
        zt_deck_set_rate(deck.get(), row.rate);
        // Scratch rows are not set playing, so scratching alone has to move the deck and make it
        // sound. This is why `playing` is expected to be the opposite of `scratch` below.
        if (row.scratch)
            zt_deck_set_scratch(deck.get(), true, row.scratchVelocity);
        else
            zt_deck_set_playing(deck.get(), true);
        Block b = render(deck.get(), 2048);
        const ZTDeckSnapshot s = zt_deck_snapshot(deck.get());
        EXPECT_EQ(s.position, row.expected) << row.name;
        EXPECT_FALSE(s.ended) << row.name;
        EXPECT_EQ(s.playing, !row.scratch) << row.name;
        // The track is constant, so holding the clamped frame gives a steady 0.5. Any fade or stop
        // at the end would pull the last sample below it.
        EXPECT_EQ(b.left.back(), 0.5f) << row.name << ": still sounding at the clamp";
    }
}

TEST(DeckKernel, StoppingKeepsMovingDuringTheFadeOut) {
    auto track = TestTrack::dc(48000, 0.5f);
    auto deck = makeDeck();
    zt_deck_swap_track(deck.get(), &track->view);
    placeAt(deck.get(), 1000);
    zt_deck_set_playing(deck.get(), true);
    render(deck.get(), 512);
    const double p0 = position(deck.get());
    zt_deck_set_playing(deck.get(), false);
    Block b = render(deck.get(), 512);
    // The position moves through the sounding part of the fade, about 191 frames, and then stands
    // still for the rest of the block.
    EXPECT_NEAR(position(deck.get()) - p0, 191.0, 1.0);
    // Index 100 lies inside the 192-frame fade and index 300 well after it, so the pair shows both
    // a gradual fall and a finished one.
    EXPECT_GT(b.left[100], 0.0f);
    EXPECT_EQ(b.left[300], 0.0f);
    EXPECT_EQ(zt_deck_snapshot(deck.get()).velocity, 0.0);
}

// A wrap needs playback to pass the loop end from below while moving forwards. It then subtracts
// the loop length, which keeps the overshoot instead of restarting at the loop start.
TEST(DeckKernel, LoopsWrapOnlyOnAForwardCrossing) {
    struct Row {
        const char* name;
        bool active;
        double loopStart, loopEnd;
        double rate;
        double start;
        std::uint32_t frames;
        double expected;
    };
    // First row: 1500 + 1024 = 2524 passes 2000, and 2524 - 1000 = 1524. Third row: 1200 + 500 =
    // 1700 passes 1300, becomes 1400, passes again and ends at 1100. A loop of one frame counts as
    // no loop, so 900 + 1024 = 1924.
    const std::vector<Row> rows = {
        {"forward crossing wraps", true, 1000, 2000, 1.0, 1500, 1024, 1524},
        {"faster forward crossing wraps once", true, 1000, 2000, 2.0, 1500, 512, 1524},
        {"two crossings wrap twice", true, 1000, 1300, 1.0, 1200, 500, 1100},
        {"inactive loop", false, 1000, 2000, 1.0, 1500, 1024, 2524},
        {"loop of one frame", true, 1000, 1001, 1.0, 900, 1024, 1924},
        {"start after end is no loop", true, 2000, 1000, 1.0, 1500, 1024, 2524},
        {"backwards across the end", true, 1000, 2000, -1.0, 2500, 1024, 1476},
        {"backwards across the start", true, 1000, 2000, -1.0, 1500, 1024, 476},
        {"starting past the end", true, 1000, 2000, 1.0, 2100, 1024, 3124},
    };
    auto track = TestTrack::dc(48000, 0.5f);
    for (const Row& row : rows) {
        auto deck = makeDeck();
        zt_deck_swap_track(deck.get(), &track->view);
        placeAt(deck.get(), row.start);
        zt_deck_set_loop(deck.get(), row.active, row.loopStart, row.loopEnd);
        zt_deck_set_rate(deck.get(), row.rate);
        zt_deck_set_playing(deck.get(), true);
        render(deck.get(), row.frames);
        // Whole starts, rates and lengths stay exact in a double, so one frame too many or too few
        // at a wrap fails the comparison.
        EXPECT_EQ(position(deck.get()), row.expected) << row.name;
    }
}

// While a roll repeats a short piece, a shadow position runs on as if the roll had not begun.
// Ending the roll puts playback there, so the track loses no time.
TEST(DeckKernel, EndingARollReturnsToTheShadowPosition) {
    auto track = TestTrack::dc(96000, 0.5f);
    auto deck = makeDeck();
    zt_deck_swap_track(deck.get(), &track->view);
    placeAt(deck.get(), 10000);
    zt_deck_set_playing(deck.get(), true);
    render(deck.get(), 256);

    zt_deck_set_loop(deck.get(), true, 5000, 5600);
    // Set the loop first and then begin the roll: the loop keeps playback inside the 600 frames,
    // while the roll supplies the jump to 5000 and starts the shadow.
    zt_deck_begin_roll_at(deck.get(), 5000);
    for (int k = 0; k < 10; ++k) {
        render(deck.get(), 256);
        const double p = position(deck.get());
        EXPECT_GE(p, 5000) << "block " << k;
        EXPECT_LT(p, 5600) << "block " << k;
    }
    zt_deck_end_roll(deck.get());
    render(deck.get(), 256);
    // One block before the roll, ten during it and one after it make twelve, so the deck stands at
    // 13072. The loop is still active, but playback returns beyond its end and does not cross it.
    EXPECT_EQ(position(deck.get()), 10000.0 + 12 * 256);
}

// Each block builds a fresh deck, so no roll or shadow carries over from one case to the next.
TEST(DeckKernel, RollCommandEdgeCases) {
    auto track = TestTrack::dc(96000, 0.5f);
    {
        // Ending a roll that never began changes nothing.
        auto deck = makeDeck();
        zt_deck_swap_track(deck.get(), &track->view);
        placeAt(deck.get(), 10000);
        zt_deck_set_playing(deck.get(), true);
        zt_deck_end_roll(deck.get());
        render(deck.get(), 256);
        EXPECT_EQ(position(deck.get()), 10256.0);
    }
    {
        // A roll begun inside a running roll keeps the running shadow.
        auto deck = makeDeck();
        zt_deck_swap_track(deck.get(), &track->view);
        placeAt(deck.get(), 10000);
        zt_deck_set_playing(deck.get(), true);
        zt_deck_set_loop(deck.get(), true, 5000, 5500);
        zt_deck_begin_roll_at(deck.get(), 5000);
        render(deck.get(), 768); // 5000 → 5768, wrapped to 5268
        // Other than a seek on a sounding deck, a roll starts without waiting for a fade-out: all
        // 768 frames count from its target.
        ASSERT_EQ(position(deck.get()), 5268.0);
        zt_deck_begin_roll_at(deck.get(), 20000);
        render(deck.get(), 256);
        ASSERT_EQ(position(deck.get()), 20256.0);
        zt_deck_end_roll(deck.get());
        // A render of 0 frames carries out posted commands without moving the deck, so the shadow
        // can be read exactly as it stands.
        render(deck.get(), 0);
        // The shadow left 10000 with the first roll and counted both blocks, which gives 11024.
        // Had the second roll started a new shadow, the result would be 5268 + 256 = 5524.
        EXPECT_EQ(position(deck.get()), 10000.0 + 768 + 256);
    }
    {
        // Without a target (or with a negative one) a roll stays where playback is.
        auto deck = makeDeck();
        zt_deck_swap_track(deck.get(), &track->view);
        placeAt(deck.get(), 3000);
        // The deck is stopped here and in the next case, so only a command can change the position
        // and single-frame renders are enough.
        zt_deck_begin_roll(deck.get());
        render(deck.get(), 1);
        EXPECT_EQ(position(deck.get()), 3000.0);
        zt_deck_begin_roll_at(deck.get(), -5);
        render(deck.get(), 1);
        EXPECT_EQ(position(deck.get()), 3000.0);
    }
    {
        // A seek during a roll moves the shadow too.
        auto deck = makeDeck();
        zt_deck_swap_track(deck.get(), &track->view);
        placeAt(deck.get(), 3000);
        zt_deck_begin_roll_at(deck.get(), 1000);
        render(deck.get(), 1);
        ASSERT_EQ(position(deck.get()), 1000.0);
        zt_deck_request_seek(deck.get(), 8000);
        render(deck.get(), 1);
        zt_deck_end_roll(deck.get());
        render(deck.get(), 0);
        // The shadow was 3000 when the roll began. A seek that moved only the audible position
        // would bring the deck back there.
        EXPECT_EQ(position(deck.get()), 8000.0);
    }
}

// A new scratch speed is approached exponentially and not taken at once. The expected values come
// from the closed form of that filter, so both the time constant and the order of smoothing and
// moving are pinned.
TEST(DeckKernel, ScratchSpeedIsSmoothedOver8ms) {
    auto track = TestTrack::dc(96000, 0.5f, 48000);
    auto deck = makeDeck();
    zt_deck_swap_track(deck.get(), &track->view);
    placeAt(deck.get(), 10000);
    zt_deck_set_scratch(deck.get(), true, 2.0);
    render(deck.get(), 256);
    // increment_k = 2 (1 - a^k), a = exp(-1 / (48000 × 0.008)).
    const double a = std::exp(-1.0 / 384.0);
    // After 256 frames a^256 is about 0.513, so the increment has reached about 0.973 of the
    // requested 2.
    const double inc256 = 2.0 * (1.0 - std::pow(a, 256));
    // This is the sum of increments 1 to 256, with the powers of a added up as a geometric series.
    // It comes to about 138.8 frames, where an unsmoothed speed would give 512.
    const double moved = 2.0 * (256.0 - a * (1.0 - std::pow(a, 256)) / (1.0 - a));
    const ZTDeckSnapshot s = zt_deck_snapshot(deck.get());
    EXPECT_NEAR(s.position, 10000.0 + moved, 1e-6);
    EXPECT_NEAR(s.velocity, inc256 * 48000.0, 1e-6);
    EXPECT_FALSE(s.playing);

    // Releasing while stopped fades out and publishes no speed.
    zt_deck_set_scratch(deck.get(), false, 0.0);
    Block b = render(deck.get(), 512);
    EXPECT_EQ(b.left.back(), 0.0f);
    EXPECT_EQ(zt_deck_snapshot(deck.get()).velocity, 0.0);
}

// With gains at or very near 1 the stems must drop out of the calculation altogether. The samples
// are compared for equality, so even a difference in the last bit fails.
TEST(DeckKernel, PlainStemGainsAreBitIdenticalToTheTrack) {
    struct Row {
        const char* name;
        float vocals, drums, instrumental;
    };
    const std::vector<Row> rows = {
        {"all 1", 1.0f, 1.0f, 1.0f},
        {"within 1e-5 of 1", 1.0f, 0.999996f, 0.999995f},
    };
    auto track = TestTrack::noise(48000);
    TestStems stems(*track, 0.3f, 0.2f);
    for (const Row& row : rows) {
        auto withStems = makeDeck();
        auto plain = makeDeck();
        for (ZTDeck* d : {withStems.get(), plain.get()}) {
            zt_deck_swap_track(d, &track->view);
            // The fractional rate makes the kernel read between frames, so the equality also
            // covers in-between values and not just stored samples.
            zt_deck_set_rate(d, 0.87); // fractional read positions
            zt_deck_set_playing(d, true);
        }
        zt_deck_swap_stems(withStems.get(), &stems.view);
        zt_deck_set_stem_gains(withStems.get(), row.vocals, row.drums, row.instrumental);
        for (int k = 0; k < 20; ++k) {
            Block a = render(withStems.get(), 256);
            Block b = render(plain.get(), 256);
            ASSERT_EQ(a.left, b.left) << row.name << " block " << k;
            ASSERT_EQ(a.right, b.right) << row.name << " block " << k;
        }
    }
}

// The gains approach their targets gradually, so on their own they would only come close to 1.
// This checks that the deck really returns to the plain track after having been well away from it.
TEST(DeckKernel, StemGainsBackAtOneGiveThePlainTrackAgain) {
    auto track = TestTrack::noise(96000);
    TestStems stems(*track, 0.3f, 0.2f);
    auto withStems = makeDeck();
    auto plain = makeDeck();
    for (ZTDeck* d : {withStems.get(), plain.get()}) {
        zt_deck_swap_track(d, &track->view);
        zt_deck_set_playing(d, true);
    }
    zt_deck_swap_stems(withStems.get(), &stems.view);
    zt_deck_set_stem_gains(withStems.get(), 0.0f, 0.5f, 0.8f);
    // The plain deck is rendered along with the other one throughout. Both must have the same read
    // position when their blocks are compared at the end.
    for (int k = 0; k < 40; ++k) {
        render(withStems.get(), 256);
        render(plain.get(), 256);
    }
    zt_deck_set_stem_gains(withStems.get(), 1.0f, 1.0f, 1.0f);
    // About 12 time constants bring a gain to within 1e-5 of 1, so 44 leave a wide margin.
    for (int k = 0; k < 100; ++k) { // 0.53 s, 44 time constants
        render(withStems.get(), 256);
        render(plain.get(), 256);
    }
    Block a = render(withStems.get(), 256);
    Block b = render(plain.get(), 256);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

TEST(DeckKernel, StemGainsScaleVocalsDrumsAndTheRest) {
    struct Row {
        const char* name;
        float vocals, drums, instrumental;
        double expectedShare; // of the full mix, with vocals = drums = 0.25 × full
    };
    // The rest of the mix is 1 - 0.25 - 0.25 = 0.5. Vocals off therefore leaves 0.25 + 0.5 = 0.75.
    // In the last row NaN and -1 both count as 0 and 2 counts as 1, which leaves only the 0.5 of
    // the rest.
    const std::vector<Row> rows = {
        {"vocals off", 0.0f, 1.0f, 1.0f, 0.75},
        {"drums off", 1.0f, 0.0f, 1.0f, 0.75},
        {"instrumental off", 1.0f, 1.0f, 0.0f, 0.5},
        {"only vocals", 1.0f, 0.0f, 0.0f, 0.25},
        {"clamped: NaN, negative, above 1", std::numeric_limits<float>::quiet_NaN(), -1.0f, 2.0f, 0.5},
    };
    auto track = TestTrack::noise(96000);
    TestStems stems(*track, 0.25f, 0.25f);
    for (const Row& row : rows) {
        auto withStems = makeDeck();
        auto plain = makeDeck();
        for (ZTDeck* d : {withStems.get(), plain.get()}) {
            zt_deck_swap_track(d, &track->view);
            zt_deck_set_playing(d, true);
        }
        zt_deck_swap_stems(withStems.get(), &stems.view);
        zt_deck_set_stem_gains(withStems.get(), row.vocals, row.drums, row.instrumental);
        for (int k = 0; k < 60; ++k) { // 0.32 s: settled
            render(withStems.get(), 256);
            render(plain.get(), 256);
        }
        Block a = render(withStems.get(), 256);
        Block b = render(plain.get(), 256);
        for (std::size_t i = 0; i < a.left.size(); ++i) {
            // Noise differs from frame to frame, so comparing with a plain deck in step checks the
            // read position along with the gain.
            ASSERT_NEAR(a.left[i], row.expectedShare * b.left[i], 1e-5) << row.name << " frame " << i;
            ASSERT_NEAR(a.right[i], row.expectedShare * b.right[i], 1e-5) << row.name << " frame " << i;
        }
    }
}

// Stems apply only if they name the loaded track and have its length. Each of the two sets breaks
// just one of these conditions.
TEST(DeckKernel, StemsOfAnotherTrackAreIgnored) {
    auto track = TestTrack::noise(48000);
    auto other = TestTrack::noise(48000, 48000, 7);
    auto shorter = TestTrack::noise(47999, 48000, 9);
    TestStems foreign(*track, 0.25f, 0.25f, &other->view);
    // These stems name the loaded track but are one frame shorter, so the length has to be checked
    // separately from the track.
    TestStems wrongLength(*shorter, 0.25f, 0.25f, &track->view);
    for (const ZTStemBuffers* s : {&foreign.view, &wrongLength.view}) {
        auto withStems = makeDeck();
        auto plain = makeDeck();
        for (ZTDeck* d : {withStems.get(), plain.get()}) {
            zt_deck_swap_track(d, &track->view);
            zt_deck_set_playing(d, true);
        }
        zt_deck_swap_stems(withStems.get(), s);
        // Zero gains would silence the deck if the stems were used, so output equal to the plain
        // track proves that they are not.
        zt_deck_set_stem_gains(withStems.get(), 0.0f, 0.0f, 0.0f);
        for (int k = 0; k < 10; ++k) {
            Block a = render(withStems.get(), 256);
            Block b = render(plain.get(), 256);
            ASSERT_EQ(a.left, b.left) << (s == &foreign.view ? "foreign" : "wrong length") << " block " << k;
        }
    }
}

TEST(DeckKernel, SmoothedStemGainsRestartFromOneWhenStemsStopApplying) {
    auto track = TestTrack::dc(96000, 0.5f);
    auto other = TestTrack::dc(96000, 0.5f);
    TestStems stems(*track, 0.25f, 0.25f);
    TestStems foreign(*track, 0.25f, 0.25f, &other->view);
    auto deck = makeDeck();
    zt_deck_swap_track(deck.get(), &track->view);
    zt_deck_swap_stems(deck.get(), &stems.view);
    zt_deck_set_stem_gains(deck.get(), 0.0f, 0.0f, 1.0f);
    zt_deck_set_playing(deck.get(), true);
    for (int k = 0; k < 60; ++k) render(deck.get(), 256);
    // With vocals and drums gone, 0.5 × (1 - 0.25 - 0.25) = 0.25 remains.
    ASSERT_NEAR(render(deck.get(), 1).left[0], 0.25f, 1e-5f);
    zt_deck_swap_stems(deck.get(), &foreign.view);
    // The return to the plain track is immediate: already the first frame has full level, with no
    // smoothing on the way.
    EXPECT_EQ(render(deck.get(), 256).left[0], 0.5f);
    zt_deck_swap_stems(deck.get(), &stems.view);
    // Smoothing starts again from 1, so the first frame is still near full level.
    EXPECT_GT(render(deck.get(), 1).left[0], 0.49f);
}

// A track needs at least two frames and a positive, finite rate to play. Anything else is rendered
// as silence, while the render is still counted and the snapshot still published.
TEST(DeckKernel, UnplayableTracksRenderSilenceAtPositionZero) {
    struct Row {
        const char* name;
        std::int64_t frames;
        double rate;
        bool noTrack;
    };
    const std::vector<Row> rows = {
        {"no track", 0, 48000, true},      {"0 frames", 0, 48000, false},      {"1 frame", 1, 48000, false},
        {"zero track rate", 4800, 0, false}, {"negative track rate", 4800, -48000, false},
        {"NaN track rate", 4800, kNaN, false},
    };
    for (const Row& row : rows) {
        // At least one sample is allocated so that the 0-frame row also passes a real pointer. The
        // plane and the buffer are declared before the deck and so outlive it.
        std::vector<float> plane(std::size_t(std::max<std::int64_t>(row.frames, 1)), 0.5f);
        ZTTrackBuffer buf{plane.data(), plane.data(), row.frames, row.rate};
        auto deck = makeDeck();
        zt_deck_swap_track(deck.get(), row.noTrack ? nullptr : &buf);
        // Both a seek and a start are posted, so the row also shows that neither moves the
        // position away from 0 or sets a speed.
        zt_deck_request_seek(deck.get(), 100);
        zt_deck_set_playing(deck.get(), true);
        const std::uint64_t epoch = zt_deck_render_epoch(deck.get());
        Block b = render(deck.get(), 256, 123456789);
        EXPECT_TRUE(std::all_of(b.left.begin(), b.left.end(), [](float x) { return x == 0.0f; })) << row.name;
        EXPECT_TRUE(std::all_of(b.right.begin(), b.right.end(), [](float x) { return x == 0.0f; })) << row.name;
        const ZTDeckSnapshot s = zt_deck_snapshot(deck.get());
        EXPECT_EQ(s.position, 0.0) << row.name;
        EXPECT_EQ(s.velocity, 0.0) << row.name;
        // A playable deck publishes the time at the end of its block. Here the 256 frames are not
        // added.
        EXPECT_EQ(s.hostTime, 123456789u) << row.name << ": host time passes unchanged";
        EXPECT_EQ(zt_deck_render_epoch(deck.get()), epoch + 1) << row.name;
        EXPECT_EQ(zt_deck_take_peak(deck.get()), 0.0f) << row.name;
    }
}

TEST(DeckKernel, SnapshotHostTimeAndVelocity) {
    auto track = TestTrack::dc(96000, 0.5f, 44100);
    auto deck = makeDeck();
    zt_deck_swap_track(deck.get(), &track->view);
    zt_deck_set_rate(deck.get(), 1.2);
    zt_deck_set_bend(deck.get(), 0.05);
    zt_deck_set_playing(deck.get(), true);
    render(deck.get(), 256, 1'000'000'000);
    ZTDeckSnapshot s = zt_deck_snapshot(deck.get());
    EXPECT_EQ(s.hostTime, 1'000'000'000u + 5'333'333u); // ⌊256 / 48000 × 1e9⌋
    EXPECT_NEAR(s.velocity, 44100.0 * 1.25, 1e-9);
    // 256 output frames are 235.2 track frames at 44100, and the rate plus the bend gives 1.25, so
    // the deck stands at 294.
    EXPECT_NEAR(s.position, 256 * 44100.0 / 48000.0 * 1.25, 1e-9);
    EXPECT_TRUE(s.playing);

    render(deck.get(), 256, 0);
    // A host time of 0 stays 0 and does not become the length of the block.
    EXPECT_EQ(zt_deck_snapshot(deck.get()).hostTime, 0u);

    zt_deck_set_output_sample_rate(deck.get(), 96000);
    render(deck.get(), 256, 1000);
    s = zt_deck_snapshot(deck.get());
    // At twice the output rate the same 256 frames last half as long, 2.67 ms, and the fraction of
    // a nanosecond is dropped again.
    EXPECT_EQ(s.hostTime, 1000u + 2'666'666u);
    EXPECT_NEAR(s.velocity, 44100.0 * 1.25, 1e-9); // track frames per second, whatever the output rate
}

// Each bad value is applied to a deck that is otherwise driven like the reference. Any trace of it
// would show in the position, the speed or the host time.
TEST(DeckKernel, NonFiniteControlValuesAreIgnored) {
    struct Row {
        const char* name;
        void (*apply)(ZTDeck*);
    };
    const std::vector<Row> rows = {
        {"rate NaN", [](ZTDeck* d) { zt_deck_set_rate(d, kNaN); }},
        {"rate infinite", [](ZTDeck* d) { zt_deck_set_rate(d, kInf); }},
        {"bend NaN", [](ZTDeck* d) { zt_deck_set_bend(d, kNaN); }},
        {"bend infinite", [](ZTDeck* d) { zt_deck_set_bend(d, -kInf); }},
        {"scratch NaN", [](ZTDeck* d) { zt_deck_set_scratch(d, true, kNaN); }},
        {"loop NaN start", [](ZTDeck* d) { zt_deck_set_loop(d, true, kNaN, 20000); }},
        {"loop infinite end", [](ZTDeck* d) { zt_deck_set_loop(d, true, 1000, kInf); }},
        {"output rate 0", [](ZTDeck* d) { zt_deck_set_output_sample_rate(d, 0); }},
        {"output rate negative", [](ZTDeck* d) { zt_deck_set_output_sample_rate(d, -44100); }},
        {"output rate NaN", [](ZTDeck* d) { zt_deck_set_output_sample_rate(d, kNaN); }},
        {"output rate infinite", [](ZTDeck* d) { zt_deck_set_output_sample_rate(d, kInf); }},
    };
    // Every deck plays a loop of 1000–2000 set before the bad value, so a
    // loop call that was not ignored (bounds stored, or the loop switched
    // off) shows in the position too.
    auto track = TestTrack::dc(96000, 0.5f);
    auto reference = makeDeck();
    zt_deck_swap_track(reference.get(), &track->view);
    zt_deck_set_playing(reference.get(), true);
    zt_deck_set_loop(reference.get(), true, 1000, 2000);
    // 8 × 512 = 4096 frames from 0 wrap three times in the loop and end at 1096. Without the loop
    // the deck would be at 4096.
    for (int k = 0; k < 8; ++k) render(reference.get(), 512, 1000);
    const ZTDeckSnapshot expected = zt_deck_snapshot(reference.get());
    // Makes sure the reference is really looping; otherwise a deck that lost its loop would
    // compare equal to it.
    ASSERT_GE(expected.position, 1000.0);
    ASSERT_LT(expected.position, 2000.0);
    for (const Row& row : rows) {
        auto deck = makeDeck();
        zt_deck_swap_track(deck.get(), &track->view);
        zt_deck_set_playing(deck.get(), true);
        zt_deck_set_loop(deck.get(), true, 1000, 2000);
        row.apply(deck.get());
        for (int k = 0; k < 8; ++k) render(deck.get(), 512, 1000);
        const ZTDeckSnapshot s = zt_deck_snapshot(deck.get());
        EXPECT_EQ(s.position, expected.position) << row.name;
        EXPECT_EQ(s.velocity, expected.velocity) << row.name;
        EXPECT_EQ(s.hostTime, expected.hostTime) << row.name;
    }
}

// Taking the peak also resets it, so each call reports the loudest sample since the one before.
// The track is negative to show that the magnitude is meant.
TEST(DeckKernel, PeakIsTakenOnce) {
    auto track = TestTrack::dc(96000, -0.75f);
    auto deck = makeDeck();
    zt_deck_swap_track(deck.get(), &track->view);
    zt_deck_set_playing(deck.get(), true);
    render(deck.get(), 512);
    EXPECT_EQ(zt_deck_take_peak(deck.get()), 0.75f);
    EXPECT_EQ(zt_deck_take_peak(deck.get()), 0.0f);
    zt_deck_set_playing(deck.get(), false);
    render(deck.get(), 512); // fading out: below full level
    const float fading = zt_deck_take_peak(deck.get());
    EXPECT_GT(fading, 0.7f);
    // Even the first frame of a fade-out is below full level, so a peak of exactly 0.75 would mean
    // that the earlier one had come back.
    EXPECT_LT(fading, 0.75f);
}

// Builds up a running roll and a waiting seek, then swaps the track. Playback goes on, but only
// from frame 0 of the new track.
TEST(DeckKernel, ANewTrackStartsAtZeroAndForgetsPendingWork) {
    auto first = TestTrack::dc(96000, 0.5f);
    auto second = TestTrack::dc(96000, 0.25f);
    auto deck = makeDeck();
    EXPECT_EQ(zt_deck_swap_track(deck.get(), &first->view), nullptr);
    placeAt(deck.get(), 30000);
    zt_deck_set_playing(deck.get(), true);
    render(deck.get(), 512);
    zt_deck_begin_roll_at(deck.get(), 1000);
    render(deck.get(), 256);
    zt_deck_request_seek(deck.get(), 60000);
    render(deck.get(), 64); // seek waits for the fade
    // The swap hands back the previous track, so the caller learns which buffer has been replaced.
    // The first swap had none to return.
    EXPECT_EQ(zt_deck_swap_track(deck.get(), &second->view), &first->view);
    Block b = render(deck.get(), 256);
    // 256 frames from 0. The seek to 60000 was still waiting when the track changed and must not
    // be applied to the new one.
    EXPECT_EQ(position(deck.get()), 256.0);
    EXPECT_GT(b.left[0], 0.0f);
    EXPECT_LT(b.left[0], 0.01f); // fading in from 0
    zt_deck_end_roll(deck.get()); // the roll was forgotten too
    render(deck.get(), 0);
    // A surviving roll would have sent the deck to its shadow, far from here. With 0 frames
    // rendered the position must stay as it was.
    EXPECT_EQ(position(deck.get()), 256.0);
}

TEST(DeckKernel, EpochCountsRenders) {
    auto deck = makeDeck();
    ASSERT_NE(deck, nullptr);
    // The count starts at 0 and grows by one for each render call, whatever its length.
    EXPECT_EQ(zt_deck_render_epoch(deck.get()), 0u);
    for (int k = 0; k < 5; ++k) render(deck.get(), 64);
    EXPECT_EQ(zt_deck_render_epoch(deck.get()), 5u);
    // Destroying a null deck must do nothing; getting past this call is the whole check.
    zt_deck_destroy(nullptr);
}

// The effect is switched on before the first render, yet five blocks must pass unchanged. The
// reference deck runs in step, so the sixth pair still compares the same part of the track.
TEST(DeckKernel, FreshDeckLeavesItsFirstFiveBlocksToTheEffectsUnchanged) {
    auto track = TestTrack::noise(48000);
    auto withFX = makeDeck();
    auto reference = makeDeck();
    for (ZTDeck* d : {withFX.get(), reference.get()}) {
        zt_deck_swap_track(d, &track->view);
        zt_deck_set_playing(d, true);
    }
    zt_fx_set_slot(zt_deck_fx(withFX.get()), 0, ZT_FX_FLANGER, true);
    zt_fx_set_amount(zt_deck_fx(withFX.get()), 1.0f);
    for (int k = 0; k < 5; ++k)
        ASSERT_EQ(render(withFX.get(), 256).left, render(reference.get(), 256).left) << "block " << k;
    EXPECT_NE(render(withFX.get(), 256).left, render(reference.get(), 256).left) << "the flanger joins in block 6";
}

} // namespace

namespace {

// A playing deck on a ramp track (sample value = frame index), faded in.
DeckPtr playingRampDeck(const TestTrack& track, double at) {
    auto deck = makeDeck();
    zt_deck_swap_track(deck.get(), &track.view);
    placeAt(deck.get(), at);
    zt_deck_set_playing(deck.get(), true);
    // 256 frames are more than the 192 of the fade-in, so the deck is at full level and stands 256
    // frames after `at`.
    render(deck.get(), 256);
    return deck;
}

std::unique_ptr<TestTrack> rampTrack(std::int64_t frames) {
    // Whole numbers up to 96000 are exact in a float, so at full level a sample directly gives the
    // frame it was read from.
    return std::make_unique<TestTrack>(frames, 48000.0, [](std::int64_t i, int) { return float(i); });
}

} // namespace

// A jump is relative, and its distance is added only when the fade-out has finished. The twin
// jumps by 0 and so goes through the same fades, which makes the difference exactly 1000.
TEST(DeckKernel, AJumpMovesFromWherePlaybackIsAfterTheFadeOut) {
    auto track = rampTrack(96000);
    auto deck = playingRampDeck(*track, 10000);
    auto twin = playingRampDeck(*track, 10000); // the same fades, jumped by nothing
    zt_deck_request_jump(deck.get(), -1000);
    zt_deck_request_jump(twin.get(), 0);
    // 512 frames hold both fades and leave about 128 at full level. The last sample can therefore
    // be read as a frame number.
    Block b = render(deck.get(), 512);
    render(twin.get(), 512);
    EXPECT_EQ(position(deck.get()), position(twin.get()) - 1000);
    // The 192 frames of the fade-out are kept: a seek to the request-time
    // position minus 1000 would end 192 frames earlier.
    EXPECT_NEAR(position(deck.get()), 10256.0 + 512 - 1000, 1.0);
    // The last sample read is the frame before the final position.
    EXPECT_NEAR(b.left.back(), position(deck.get()) - 1, 0.01);
    EXPECT_FALSE(zt_deck_snapshot(deck.get()).ended);
}

TEST(DeckKernel, TheLastSeekOrJumpBeforeARenderWins) {
    struct Row {
        const char* name;
        std::function<void(ZTDeck*)> requests;
        double expected; // the position of a stopped deck placed at 10000
    };
    // Requests do not add up. Two jumps give 10000 - 3000 = 7000, and a jump after a seek starts
    // from 10000 and not from the target at 500. Out-of-range results are clamped to 0 and 95999.
    const std::vector<Row> rows = {
        {"two jumps", [](ZTDeck* d) { zt_deck_request_jump(d, -1000); zt_deck_request_jump(d, -3000); }, 7000},
        {"seek then jump", [](ZTDeck* d) { zt_deck_request_seek(d, 500); zt_deck_request_jump(d, 2000); }, 12000},
        {"jump then seek", [](ZTDeck* d) { zt_deck_request_jump(d, 2000); zt_deck_request_seek(d, 500); }, 500},
        {"below the start", [](ZTDeck* d) { zt_deck_request_jump(d, -50000); }, 0},
        {"past the end", [](ZTDeck* d) { zt_deck_request_jump(d, 1e9); }, 95999},
        {"not finite", [](ZTDeck* d) { zt_deck_request_jump(d, std::nan("")); }, 10000},
    };
    auto track = rampTrack(96000);
    for (const Row& row : rows) {
        auto deck = makeDeck();
        zt_deck_swap_track(deck.get(), &track->view);
        placeAt(deck.get(), 10000);
        row.requests(deck.get());
        render(deck.get(), 1);
        EXPECT_EQ(position(deck.get()), row.expected) << row.name;
    }
}

// A jump shifts the audible position and the shadow by the same distance: 1000 becomes 1500 and
// 3000 becomes 3500. A seek, by contrast, sends both to one place.
TEST(DeckKernel, AJumpDuringARollMovesTheShadow) {
    auto track = TestTrack::dc(96000, 0.5f);
    auto deck = makeDeck();
    zt_deck_swap_track(deck.get(), &track->view);
    placeAt(deck.get(), 3000);
    zt_deck_begin_roll_at(deck.get(), 1000);
    render(deck.get(), 1);
    zt_deck_request_jump(deck.get(), 500);
    render(deck.get(), 1);
    EXPECT_EQ(position(deck.get()), 1500.0);
    zt_deck_end_roll(deck.get());
    render(deck.get(), 0);
    EXPECT_EQ(position(deck.get()), 3500.0);
}

// A deck that rolls and its un-rolled twin end at the same place.
TEST(DeckKernel, TheRollShadowRunsLikeTheUnrolledTrack) {
    auto track = TestTrack::dc(96000, 0.5f);
    // Both decks of a row start here. After the one block they stand at 5556, already faded in.
    auto start = [&](bool loop) {
        auto d = makeDeck();
        zt_deck_swap_track(d.get(), &track->view);
        placeAt(d.get(), 5300);
        if (loop) zt_deck_set_loop(d.get(), true, 5000, 6000);
        zt_deck_set_playing(d.get(), true);
        render(d.get(), 256);
        return d;
    };
    struct Row {
        const char* name;
        bool loop;
        // Presses between the blocks: the roll begins before block 0.
        std::function<void(ZTDeck*, int)> between;
    };
    const auto beginRoll = [](ZTDeck* d, double at, double length, bool loop) {
        // The roll takes over the deck's own loop, so the loop the track would be in without the
        // roll is passed on separately for the shadow to wrap in.
        zt_deck_set_roll_shadow_loop(d, loop, 5000, 6000);
        zt_deck_set_loop(d, true, at, at + length);
        zt_deck_begin_roll_at(d, at);
    };
    // In the looped rows 13 blocks from 5556 reach 8884, which three wraps bring to 5884. Without
    // the shadow loop the deck would return to 8884. The row without a loop does end at 8884.
    const std::vector<Row> rows = {
        {"a roll inside a loop outlasting it", true,
         [&](ZTDeck* d, int k) {
             if (k == 0) beginRoll(d, 5500, 300, true);
         }},
        {"a second roll over the first, the end collapsed into it", false,
         [&](ZTDeck* d, int k) {
             if (k == 0) beginRoll(d, 5500, 300, false);
             if (k == 4) {
                 // No render comes between this end and the new begin, so the kernel meets both at
                 // once. The shadow must run on from the first roll and not restart at the rolled
                 // position.
                 zt_deck_end_roll(d);
                 beginRoll(d, 5600, 150, false);
             }
         }},
        {"a second roll over the first, the end rendered", true,
         [&](ZTDeck* d, int k) {
             if (k == 0) beginRoll(d, 5500, 300, true);
             if (k == 4) {
                 zt_deck_end_roll(d);
                 // This time a block is rendered between the rolls. The deck really returns to the
                 // shadow, needs its normal loop again for that block, and the next roll starts a
                 // new shadow from there.
                 zt_deck_set_loop(d, true, 5000, 6000);
             }
             if (k == 5) beginRoll(d, 5600, 150, true);
         }},
    };
    for (const Row& row : rows) {
        auto deck = start(row.loop);
        auto twin = start(row.loop);
        for (int k = 0; k < 12; ++k) {
            row.between(deck.get(), k);
            render(deck.get(), 256);
            render(twin.get(), 256);
        }
        // Ends the last roll and restores the loop before one more block, so that the return takes
        // effect. The twin renders that block too, to stay level.
        zt_deck_end_roll(deck.get());
        if (row.loop)
            zt_deck_set_loop(deck.get(), true, 5000, 6000);
        else
            zt_deck_set_loop(deck.get(), false, 0, 0);
        render(deck.get(), 256);
        render(twin.get(), 256);
        EXPECT_EQ(position(deck.get()), position(twin.get())) << row.name;
        if (row.loop) {
            // Equality alone would also hold if both decks had run out of the loop together.
            EXPECT_GE(position(deck.get()), 5000.0) << row.name;
            EXPECT_LT(position(deck.get()), 6000.0) << row.name;
        }
    }
}
