// One thread renders, another reads the snapshot and takes the peak: every
// snapshot must be one block's consistent triple.
#include "KernelTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace qf::test;

TEST(KernelConcurrency, SnapshotsAndPeaksWhileRendering) {
    constexpr int kBlocks = 3000;
    constexpr std::uint32_t kFrames = 256;
    constexpr std::uint64_t kHostStep = 1'000'000;
    constexpr std::uint64_t kBlockTicks = 5'333'333; // ⌊256 / 48000 × 1e9⌋
    auto track = TestTrack::dc(std::int64_t(kBlocks + 10) * kFrames, 0.5f);
    auto deck = makeDeck();
    ASSERT_NE(deck, nullptr);
    ZTFX* fx = zt_deck_fx(deck.get());
    zt_fx_set_slot(fx, 0, ZT_FX_REVERB, true);
    zt_fx_set_slot(fx, 1, ZT_FX_ECHO, true);
    zt_deck_swap_track(deck.get(), &track->view);
    zt_deck_set_playing(deck.get(), true);

    std::atomic<bool> done{false};
    std::thread renderer([&] {
        Block block(kFrames);
        for (int k = 1; k <= kBlocks; ++k)
            zt_deck_render(deck.get(), block.left.data(), block.right.data(), kFrames, std::uint64_t(k) * kHostStep);
        done.store(true);
    });

    // Block k publishes host time k × step + block ticks and position 256 k.
    int reads = 0, torn = 0;
    float peak = 0;
    double lastPosition = 0;
    bool backwards = false;
    while (!done.load()) {
        const ZTDeckSnapshot s = zt_deck_snapshot(deck.get());
        peak = std::max(peak, zt_deck_take_peak(deck.get()));
        (void)zt_deck_render_epoch(deck.get());
        ++reads;
        if (s.hostTime == 0) continue; // nothing published yet
        const std::uint64_t k = (s.hostTime - kBlockTicks) / kHostStep;
        if (s.hostTime != k * kHostStep + kBlockTicks || s.position != double(k * kFrames) || s.velocity != 48000.0)
            ++torn;
        backwards = backwards || s.position < lastPosition;
        lastPosition = s.position;
    }
    renderer.join();
    peak = std::max(peak, zt_deck_take_peak(deck.get()));
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_FALSE(backwards);
    EXPECT_EQ(zt_deck_render_epoch(deck.get()), std::uint64_t(kBlocks));
    EXPECT_EQ(zt_deck_snapshot(deck.get()).position, double(kBlocks) * kFrames);
    EXPECT_GE(peak, 0.5f); // the effects add to the DC level
}
